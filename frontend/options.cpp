// The option table and the checks of the front ends.
#include "options.h"

#include <array>
#include <cctype>
#include <charconv>

namespace zefo {
namespace {

// Holds the tables that tie accepted spellings to values, and the checks that turn a caller's text
// and numbers into settings or a message. The private tables feed the four ChoiceOption objects,
// which ParseChoice and SpellingOf then search in table order. A box passes through two steps:
// ParseBoxText settles its syntax, and CheckBox afterwards compares it with the image size and
// fills the FitBox. IgnoredOptionWarning works on a finished FitChoice instead.
constexpr std::array<Spelling, 2> kMethodSpellings{{{"colour", static_cast<int32_t>(FitMethod::Colour)},
                                                    {"blocks", static_cast<int32_t>(FitMethod::Blocks)}}};
constexpr std::array<Spelling, 4> kSizeSpellings{{{"32", 32}, {"16", 16}, {"8", 8}, {"4", 4}}};
// The words must stay ahead of the digits: SpellingOf returns the first match, so value 2 is
// reported as "precise" and not as "2".
constexpr std::array<Spelling, 6> kModeSpellings{{{"fast", 0},
                                                  {"balanced", 1},
                                                  {"precise", 2},
                                                  {"0", 0},
                                                  {"1", 1},
                                                  {"2", 2}}};
constexpr std::array<Spelling, 2> kPlanesSpellings{
    {{"rgb", static_cast<int32_t>(PlaneKind::Rgb)}, {"ycbcr", static_cast<int32_t>(PlaneKind::YCbCr)}}};

bool SameWithoutCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The parts are copied before the call returns, so temporaries such as the result of
// std::to_string can be passed straight in.
std::string Concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

}  // namespace

const ChoiceOption kMethodOption{"method",
                                 "colour: learn the object's and the background's colours and "
                                 "cut along the best edge; blocks: self-similar block matching",
                                 kMethodSpellings,
                                 "colour or blocks",
                                 static_cast<int32_t>(FitMethod::Colour),
                                 "colour"};
// The default is held as a number, as text and again in FitChoice::size. A change must reach all
// three, because IgnoredOptionWarning compares with FitChoice and not with this entry.
const ChoiceOption kSizeOption{"size", "blocks: starting block size", kSizeSpellings,
                               "32, 16, 8 or 4", 16, "16"};
const ChoiceOption kModeOption{"mode",
                               "blocks: speed against accuracy",
                               kModeSpellings,
                               "fast, balanced or precise (or 0, 1, 2)",
                               2,
                               "precise"};
const ChoiceOption kPlanesOption{"planes",
                                 "what goes into the three planes: R, G, B or JPEG's full-range "
                                 "Y, Cb, Cr (a grey image fills all three either way)",
                                 kPlanesSpellings,
                                 "rgb or ycbcr",
                                 static_cast<int32_t>(PlaneKind::YCbCr),
                                 "ycbcr"};

std::span<const ChoiceOption* const> FitChoices() {
    // The returned span only points at this array, so the array must be static to outlive the
    // call.
    static constexpr std::array<const ChoiceOption*, 4> kChoices{&kMethodOption, &kSizeOption,
                                                                 &kModeOption, &kPlanesOption};
    return kChoices;
}

const ChoiceOption* FindChoice(std::string_view name) {
    // Names are compared exactly, unlike spellings: "Size" finds nothing here.
    for (const ChoiceOption* option : FitChoices())
        if (option->name == name) return option;
    return nullptr;
}

bool ParseChoice(const ChoiceOption& option, std::string_view text, std::string_view shown,
                 int32_t* value, std::string* message) {
    // value is written only on a match, so whatever the caller had in it survives a failed parse.
    for (const Spelling& spelling : option.spellings) {
        if (SameWithoutCase(spelling.text, text)) {
            *value = spelling.value;
            return true;
        }
    }
    *message = Concat({shown, " must be ", option.accepted, ", got '", text, "'"});
    return false;
}

std::string_view SpellingOf(const ChoiceOption& option, int32_t value) {
    for (const Spelling& spelling : option.spellings)
        if (spelling.value == value) return spelling.text;
    return std::string_view();
}

// Size 4 has no case of its own and shares code 0 with any unlisted size. A 12 would therefore run
// as 4 unless ParseChoice has turned it away first.
int32_t SizeCodeOf(int32_t blockSize) {
    switch (blockSize) {
        case 32: return 3;
        case 16: return 2;
        case 8: return 1;
        default: return 0;
    }
}

std::string IgnoredOptionWarning(const FitChoice& choice, std::string_view prefix, bool tracker) {
    // An option counts as given only if its value differs from the default, so spelling out the
    // default draws no warning.
    const FitChoice defaults;
    const std::string methodName(prefix.empty() ? "method " : "--method ");
    // The tracker moves the mask with the object's motion and uses the band
    // itself; like the colour fit it has no blocks to size or schedule.
    if (tracker || choice.method == FitMethod::Colour) {
        // With the colour fit, prefix "--", size 8 and mode 0, given becomes "--size 8 and --mode
        // fast", and the sentence goes on with "apply to --method blocks only; the colour fit
        // ignores them".
        std::string given;
        if (choice.size != defaults.size)
            given = Concat({prefix, "size ", std::to_string(choice.size)});
        if (choice.mode != defaults.mode)
            given += Concat({given.empty() ? "" : " and ", prefix, "mode ",
                             SpellingOf(kModeOption, choice.mode)});
        if (given.empty()) return std::string();
        // The joining word is what tells two options from one, so neither the prefix nor a mode
        // spelling may contain " and ".
        const bool both = given.find(" and ") != std::string::npos;
        return Concat({given, both ? " apply" : " applies", " to ", methodName, "blocks only; ",
                       tracker ? "the tracker" : "the colour fit", " ignores ",
                       both ? "them" : "it"});
    }
    if (choice.band != defaults.band)
        return Concat({prefix, "band ", std::to_string(choice.band), " applies to ", methodName,
                       "colour only; the block fit ignores it"});
    return std::string();
}

bool ParseInteger(std::string_view text, std::string_view shown, std::string_view what,
                  int64_t* value, std::string* message) {
    int64_t parsed = 0;
    const char* end = text.data() + text.size();
    const char* start = text.data();
    if (start != end && *start == '+') ++start;  // "+5" is five, as people write it
    const auto [stop, error] = std::from_chars(start, end, parsed);
    // Comparing stop with end refuses trailing characters such as "12px", which from_chars alone
    // would read as 12. A number too large for int64_t arrives here as an error code.
    if (text.empty() || error != std::errc() || stop != end) {
        *message = Concat({shown, " must be ", what, ", got '", text, "'"});
        return false;
    }
    *value = parsed;
    return true;
}

// Takes the 64-bit type that ParseInteger yields, so a number can be checked before it is
// narrowed.
bool CheckRange(int64_t value, int64_t low, int64_t high, std::string_view shown,
                std::string* message) {
    if (value >= low && value <= high) return true;
    *message = Concat({shown, " must be ", std::to_string(low), " to ", std::to_string(high),
                       ", got ", std::to_string(value)});
    return false;
}

bool ParseBoxText(std::string_view text, std::string_view shown, int64_t values[4],
                  std::string* message) {
    size_t start = 0;
    int count = 0;
    bool parsed = true;
    while (parsed && count < 4) {
        // start never exceeds the text's length, so substr cannot throw. After a trailing comma,
        // as in "1,2,", it equals the length and the field is empty, which ParseInteger rejects.
        const size_t comma = text.find(',', start);
        const std::string_view field = text.substr(start, comma == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : comma - start);
        // The message about a single field is dropped, because the one below shows the whole text
        // and the expected form.
        std::string ignored;
        // Fields go directly into values, so a failure can leave it partly filled: "1,2,x,4" sets
        // the first two.
        parsed = ParseInteger(field, shown, "", &values[count], &ignored);
        ++count;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
        // Reached only when a comma followed the field. After the fourth field count is 4, so this
        // clears parsed and "1,2,3,4,5" fails even though four integers were read.
        parsed = parsed && count < 4;
    }
    // Too few fields leave the loop through the break with parsed still true, so count must be
    // tested as well.
    if (parsed && count == 4) return true;
    *message = Concat({shown, " must be X0,Y0,X1,Y1 (four integers), got '", text, "'"});
    return false;
}

bool CheckBox(const int64_t values[4], int32_t width, int32_t height, std::string_view shown,
              FitBox* box, std::string* message) {
    // The comparison is done in 64 bits, before the casts below. A value of 4294967296 is refused
    // here instead of being narrowed to 0, and values that pass lie between 0 and an int32_t
    // bound, so the casts lose nothing.
    const bool inside = values[0] >= 0 && values[0] <= values[2] && values[2] < width &&
                        values[1] >= 0 && values[1] <= values[3] && values[3] < height;
    if (!inside) {
        const std::string given = std::to_string(values[0]) + "," + std::to_string(values[1]) +
                                  "," + std::to_string(values[2]) + "," +
                                  std::to_string(values[3]);
        *message = Concat({shown, " must lie inside the ", std::to_string(width), "x",
                           std::to_string(height), " image (0 <= X0 <= X1 <= ",
                           std::to_string(width - 1), ", 0 <= Y0 <= Y1 <= ",
                           std::to_string(height - 1), "), got ", given});
        return false;
    }
    *box = FitBox{true, static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                    static_cast<int32_t>(values[2]), static_cast<int32_t>(values[3])};
    return true;
}

}  // namespace zefo
