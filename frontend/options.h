// The options every front end of the library shares (the zefo tool, the
// Python package and whatever comes later): their names, accepted spellings
// and defaults, the block-size code, and the checks that turn a caller's
// values into the library's arguments.  Each check names the option as the
// front end spells it and says what is accepted, so that both front ends
// speak with one voice.
#ifndef ZEFO_FRONTEND_OPTIONS_H
#define ZEFO_FRONTEND_OPTIONS_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zefo {

// What goes into the library's three planes.
enum class PlaneKind : int32_t { Rgb = 0, YCbCr = 1 };

// How a fit moves the boundary: by the colours inside and outside the rough
// mask, or by self-similar block matching.
enum class FitMethod : int32_t { Colour = 0, Blocks = 1 };

// One accepted spelling of a choice and the value it stands for.
struct Spelling {
    std::string_view text;
    int32_t value;
};

// An option whose value is one of a few spellings.  Spellings are matched
// without regard to case, in every front end: "Precise", "RGB" and "ycbcr"
// are all accepted.
struct ChoiceOption {
    std::string_view name;      // "size", "mode", ...
    std::string_view help;      // one line for the help text
    std::span<const Spelling> spellings;
    std::string_view accepted;  // how messages list the spellings
    int32_t defaultValue;
    std::string_view defaultText;
};

// The fitting method (value: a FitMethod).
extern const ChoiceOption kMethodOption;
// The starting block size of the block fit (value: 32, 16, 8 or 4).
extern const ChoiceOption kSizeOption;
// The block fit's mode (value: 0 fast, 1 balanced, 2 precise).
extern const ChoiceOption kModeOption;
// The planes (value: a PlaneKind).
extern const ChoiceOption kPlanesOption;

// The choices of a fit, in the order the help lists them.  A new choice of
// the fit (another fitting method, say) is one more entry here.
std::span<const ChoiceOption* const> FitChoices();

// The choice option of this name, or null.
const ChoiceOption* FindChoice(std::string_view name);

// The value of a spelling; false, with "<shown> must be <accepted>, got
// '<text>'" in message, when text is none of them.
bool ParseChoice(const ChoiceOption& option, std::string_view text, std::string_view shown,
                 int32_t* value, std::string* message);

// The first spelling of a value, as help and reports show it ("" for none).
std::string_view SpellingOf(const ChoiceOption& option, int32_t value);

// The library's sizeCode for a starting block size of the table.
int32_t SizeCodeOf(int32_t blockSize);

// How far the colour fit may move the boundary, in pixels on each side; 0
// lets the fit choose.
constexpr int32_t kMaxBand = 1024;

// The settings of one fit.  The block fit's defaults were measured best: on
// photographs with rough masks 2 to 12 pixels off they gave the highest mean
// IoU and boundary accuracy of every size, mode and plane setting.
struct FitChoice {
    FitMethod method = FitMethod::Colour;
    int32_t band = 0;   // colour fit only
    int32_t size = 16;  // block fit only
    int32_t mode = 2;   // block fit only
    PlaneKind planes = PlaneKind::YCbCr;
};

// The warning for options the chosen method ignores, given other than their
// defaults (size or mode with the colour fit or the tracker, band with the
// block fit), each option named with prefix before it ("--" in the tool); ""
// when none.  With tracker set the method is the tracker and choice.method
// is not looked at.
std::string IgnoredOptionWarning(const FitChoice& choice, std::string_view prefix,
                                 bool tracker = false);

// The inclusive pixel box a fit is limited to; present is false for "no
// box".  Named apart from the library's own box record, which has another
// layout: the front ends are linked into one program with the library's
// internals, where one name must mean one type.
struct FitBox {
    bool present = false;
    int32_t x0 = -1, y0 = -1, x1 = -1, y1 = -1;
};

// "X0,Y0,X1,Y1" (four integers, commas, no spaces) into values; false with
// a message naming shown otherwise.
bool ParseBoxText(std::string_view text, std::string_view shown, int64_t values[4],
                  std::string* message);

// Whether the box lies inside a width x height image: 0 <= X0 <= X1 < width
// and 0 <= Y0 <= Y1 < height.  False with a message naming shown otherwise.
bool CheckBox(const int64_t values[4], int32_t width, int32_t height, std::string_view shown,
              FitBox* box, std::string* message);

// A decimal integer, the whole text; false with "<shown> must be <what>, got
// '<text>'" otherwise.
bool ParseInteger(std::string_view text, std::string_view shown, std::string_view what,
                  int64_t* value, std::string* message);

// Whether value lies in low ... high; false with "<shown> must be <low> to
// <high>, got <value>" otherwise.
bool CheckRange(int64_t value, int64_t low, int64_t high, std::string_view shown,
                std::string* message);

// The block of one corner refinement: 4 to 32 pixels, the range of block
// sizes the fitting itself works with; 16, as the corner fitting uses, by
// default.
constexpr int32_t kMinCornerBlock = 4;
constexpr int32_t kMaxCornerBlock = 32;
constexpr int32_t kDefaultCornerBlock = 16;

// The corner fitting uses at most this many marks.
constexpr int32_t kMaxCornerMarks = 8;

}  // namespace zefo

#endif
