// The option table and checks that the tool and the Python package share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

// Accepted spellings must give the listed value, and refused ones must leave the output alone and
// produce a message built from the option's own accepted text. Letter case is ignored, but nothing
// else is: "016" is not 16, and "precise " with its trailing space is refused.
TEST(FrontendOptions, ChoicesAcceptTheirSpellingsInAnyCaseAndNameTheRest) {
    struct Case {
        const zefo::ChoiceOption* option;
        std::string text;
        bool accepted;
        // Read only for accepted texts; the zeros in the refused rows are fillers.
        int32_t value;
    };
    const std::vector<Case> cases = {
        {&zefo::kSizeOption, "32", true, 32},     {&zefo::kSizeOption, "4", true, 4},
        {&zefo::kSizeOption, "12", false, 0},     {&zefo::kSizeOption, "016", false, 0},
        {&zefo::kModeOption, "fast", true, 0},    {&zefo::kModeOption, "Precise", true, 2},
        {&zefo::kModeOption, "BALANCED", true, 1}, {&zefo::kModeOption, "2", true, 2},
        {&zefo::kModeOption, "3", false, 0},      {&zefo::kModeOption, "", false, 0},
        {&zefo::kModeOption, "precise ", false, 0},
        {&zefo::kPlanesOption, "RGB", true, static_cast<int32_t>(zefo::PlaneKind::Rgb)},
        {&zefo::kPlanesOption, "YCbCr", true, static_cast<int32_t>(zefo::PlaneKind::YCbCr)},
        {&zefo::kPlanesOption, "hsv", false, 0},
        {&zefo::kMethodOption, "Colour", true, static_cast<int32_t>(zefo::FitMethod::Colour)},
        {&zefo::kMethodOption, "blocks", true, static_cast<int32_t>(zefo::FitMethod::Blocks)},
        {&zefo::kMethodOption, "snap", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option->name) + " '" + c.text + "'");
        // No option has -7 as a value, so finding it again after a refusal proves that ParseChoice
        // did not write.
        int32_t value = -7;
        std::string message;
        const bool accepted = zefo::ParseChoice(*c.option, c.text, "--x", &value, &message);
        EXPECT_EQ(accepted, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, -7);
            EXPECT_EQ(message, "--x must be " + std::string(c.option->accepted) + ", got '" +
                                   c.text + "'");
        }
    }
}

// The defaults exist twice, as the members of a default FitChoice and as the value and text in
// each option's table entry. The test ties them together: the default text must parse to the
// default value, that value must equal the member, and spelling it must give the text back.
TEST(FrontendOptions, DefaultsAreTheMeasuredBestAndSpelledAsTheyParse) {
    const zefo::FitChoice defaults;
    EXPECT_EQ(defaults.method, zefo::FitMethod::Colour);
    EXPECT_EQ(defaults.band, 0);
    EXPECT_EQ(defaults.size, 16);
    EXPECT_EQ(defaults.mode, 2);
    EXPECT_EQ(defaults.planes, zefo::PlaneKind::YCbCr);
    // The order here has to follow FitChoices(), because the loop pairs the entries by position.
    // The band is a plain number without a table entry, so it is checked only above.
    const int32_t expected[] = {static_cast<int32_t>(defaults.method), defaults.size, defaults.mode,
                                static_cast<int32_t>(defaults.planes)};
    int k = 0;
    for (const zefo::ChoiceOption* option : zefo::FitChoices()) {
        SCOPED_TRACE(std::string(option->name));
        int32_t value = -1;
        std::string message;
        ASSERT_TRUE(zefo::ParseChoice(*option, option->defaultText, "x", &value, &message));
        EXPECT_EQ(value, option->defaultValue);
        EXPECT_EQ(value, expected[k++]);
        // Compares addresses: the lookup by name must return the table's own entry, not an equal
        // one.
        EXPECT_EQ(zefo::FindChoice(option->name), option);
        EXPECT_EQ(zefo::SpellingOf(*option, option->defaultValue), option->defaultText);
    }
    // "colour" is a value of the method option and not the name of an option, so the lookup finds
    // nothing.
    EXPECT_EQ(zefo::FindChoice("colour"), nullptr);
}

// Each doubling of the size adds one to the code, starting from 4 as 0; 32 is three doublings up
// and gives 3.
TEST(FrontendOptions, SizeCodesAreTheLibrarys) {
    EXPECT_EQ(zefo::SizeCodeOf(32), 3);
    EXPECT_EQ(zefo::SizeCodeOf(16), 2);
    EXPECT_EQ(zefo::SizeCodeOf(8), 1);
    EXPECT_EQ(zefo::SizeCodeOf(4), 0);
}

// A box passes two stages: ParseBoxText only turns the text into four integers, and CheckBox then
// tests them against the image. A negative or inverted box therefore parses and is refused later,
// with a different message.
TEST(FrontendOptions, BoxesParseAndMustLieInsideTheImage) {
    struct Case {
        std::string text;
        bool parses;
        bool inside;  // in a 64 x 48 image
    };
    // Corners are inclusive, so 63,47 is the last pixel of the 64 x 48 image and 64 or 48 is
    // already outside. A single-pixel box is allowed. 99999999999 fits 64 bits, so it parses and
    // is then refused as outside instead of wrapping.
    const std::vector<Case> cases = {
        {"0,0,63,47", true, true},   {"10,5,10,5", true, true},  {"0,0,64,10", true, false},
        {"0,0,10,48", true, false},  {"-1,0,5,5", true, false},  {"6,0,5,5", true, false},
        {"0,6,5,5", true, false},    {"1,2,x,4", false, false},  {"1,2,3", false, false},
        {"1,2,3,4,5", false, false}, {"1,,3,4", false, false},   {"", false, false},
        {"1, 2,3,4", false, false},  {"99999999999,0,1,1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t values[4];
        std::string message;
        ASSERT_EQ(zefo::ParseBoxText(c.text, "--box", values, &message), c.parses);
        if (!c.parses) {
            EXPECT_EQ(message, "--box must be X0,Y0,X1,Y1 (four integers), got '" + c.text + "'");
            // The values are not used after a failed parse.
            continue;
        }
        zefo::FitBox box;
        EXPECT_EQ(zefo::CheckBox(values, 64, 48, "box", &box, &message), c.inside);
        // A refused box must stay marked as not present, so it cannot be taken for a box to fit
        // in.
        EXPECT_EQ(box.present, c.inside);
        if (!c.inside) {
            // rfind with position 0 can match only at the start, so this tests the prefix and
            // leaves the rest of the message free.
            EXPECT_EQ(message.rfind("box must lie inside the 64x48 image", 0), 0u) << message;
        }
    }
}

TEST(FrontendOptions, IntegersAndRangesNameTheOptionAndWhatItAccepts) {
    int64_t value = 0;
    std::string message;
    EXPECT_TRUE(zefo::ParseInteger("-12", "X", "an integer", &value, &message));
    EXPECT_EQ(value, -12);
    // The whole text must be one decimal integer: a fraction, trailing letters and a hex prefix
    // are refused. The last text has twenty digits and exceeds what int64_t can hold.
    for (const char* text : {"1.5", "", "12a", "0x10", "99999999999999999999"}) {
        EXPECT_FALSE(zefo::ParseInteger(text, "X", "an integer", &value, &message)) << text;
        EXPECT_EQ(message, std::string("X must be an integer, got '") + text + "'");
    }
    // The lower bound itself is in range.
    EXPECT_TRUE(zefo::CheckRange(4, 4, 32, "--block", &message));
    EXPECT_FALSE(zefo::CheckRange(0, 1, 1073741824, "--max-pixels", &message));
    EXPECT_EQ(message, "--max-pixels must be 1 to 1073741824, got 0");
}

}  // namespace

namespace {

// A warning is due only where an ignored option differs from its default. With the colour fit,
// size 16 and mode 2 pass silently, size 8 is named, and size 32 with mode 0 names both and turns
// the sentence to the plural.
TEST(FrontendOptions, OptionsTheMethodIgnoresAreNamed) {
    using zefo::FitMethod;
    using zefo::PlaneKind;
    struct Case {
        zefo::FitChoice choice;
        std::string warning;
        // The default lets the rows for the two fits leave this member out.
        bool tracker = false;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{FitMethod::Colour, 6, 16, 2, PlaneKind::Rgb}, ""},
        {{FitMethod::Colour, 0, 8, 2, PlaneKind::Rgb},
         "--size 8 applies to --method blocks only; the colour fit ignores it"},
        {{FitMethod::Colour, 0, 32, 0, PlaneKind::Rgb},
         "--size 32 and --mode fast apply to --method blocks only; the colour fit ignores them"},
        {{FitMethod::Blocks, 0, 8, 0, PlaneKind::Rgb}, ""},
        {{FitMethod::Blocks, 6, 16, 2, PlaneKind::Rgb},
         "--band 6 applies to --method colour only; the block fit ignores it"},
        // The tracker uses the band itself and names itself, whatever fit
        // the choice would describe.
        {{FitMethod::Blocks, 6, 8, 2, PlaneKind::Rgb},
         "--size 8 applies to --method blocks only; the tracker ignores it", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zefo::IgnoredOptionWarning(c.choice, "--", c.tracker), c.warning);
    // The prefix goes before every option name in the text, so an empty one gives "mode" and
    // "method" in place of "--mode" and "--method".
    EXPECT_EQ(zefo::IgnoredOptionWarning({FitMethod::Colour, 0, 16, 1, PlaneKind::Rgb}, ""),
              "mode balanced applies to method blocks only; the colour fit ignores it");
}

}  // namespace
