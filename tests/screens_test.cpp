// The compiled screen images: the cells other code relies on (the title's
// brackets, the blank ground of status block and menu, the farewell texts
// and contact lines) and the palette each banner is drawn in.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>

#include "issue/settings.h"
#include "viewer/screens.h"

namespace {

// Checks prebuilt text screens cell by cell, as arrays of character and attribute byte pairs, 160
// bytes to a row of 80 columns. Each array is wrapped in an Image, and two small readers turn a
// column and row counted from 1 into an offset; the string helpers build on them, so the tests
// speak in screen coordinates. The tests share only constant data and can run in any order. The
// sizes are asserted at compile time because the readers check no bounds: the row counts here and
// in the Image constants must agree.
static_assert(sizeof(qb::mainBackdrop) == 23 * 160);
static_assert(sizeof(qb::articlesBackdrop) == 23 * 160);
static_assert(sizeof(qb::farewellScreen) == 11 * 160);

struct Image {
  const char* name;
  const uint8_t* cells;
  int rows;
};

const Image kMain{"mainBackdrop", qb::mainBackdrop, 23};
const Image kArticles{"articlesBackdrop", qb::articlesBackdrop, 23};
const Image kFarewell{"farewellScreen", qb::farewellScreen, 11};

// Column 3 of row 2 is cell 82, so its character is byte 164 and its attribute byte 165. Callers
// must keep the column within 1 to 80: column 81 would quietly read the first cell of the next
// row.
uint8_t Char(const Image& image, int column, int row) { return image.cells[((row - 1) * 80 + column - 1) * 2]; }
uint8_t Attr(const Image& image, int column, int row) { return image.cells[((row - 1) * 80 + column - 1) * 2 + 1]; }

std::string Text(const Image& image, int column, int row, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += char(Char(image, column + int(i), row));
  return text;
}

std::string Row(const Image& image, int row) { return Text(image, 1, row, 80); }

TEST(ScreensTest, BackdropsLeaveBlankGroundAndTitleBrackets) {
  struct Case {
    Image image;
    uint8_t ground;  // attribute of the blank rows and of row 23 between the brackets
  };
  for (const Case& c : {Case{kMain, 0x08}, Case{kArticles, 0x07}}) {
    SCOPED_TRACE(c.image.name);
    for (int row = 13; row <= 22; ++row) {
      for (int col = 1; col <= 80; ++col) {
        // ASSERT rather than EXPECT, so a shifted image gives one message instead of hundreds; it
        // leaves the whole test, so later images are not looked at.
        ASSERT_EQ(Char(c.image, col, row), ' ') << "row " << row << " column " << col;
        ASSERT_EQ(Attr(c.image, col, row), c.ground) << "row " << row << " column " << col;
      }
    }
    EXPECT_EQ(Row(c.image, 23), "---[" + std::string(72, ' ') + "]---");
    for (int col = 1; col <= 80; ++col) {
      const bool bracket = col <= 4 || col >= 77;
      // Row 23 is mixed: its four outer columns on either side are dark grey, while the 72 blanks
      // between them must carry the ground attribute of the rows above.
      EXPECT_EQ(Attr(c.image, col, 23), bracket ? 0x08 : c.ground) << "column " << col;
    }
  }
}

TEST(ScreensTest, SeparatorsAreDashesInTheirColours) {
  struct Case {
    Image image;
    int row;
    std::set<uint8_t> colours;
  };
  const Case cases[] = {{kMain, 1, {0x07, 0x08, 0x0F}},
                        {kMain, 12, {0x07, 0x08, 0x0F}},
                        {kArticles, 12, {0x03, 0x0B}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.image.name) + " row " + std::to_string(c.row));
    int dashes = 0, gaps = 0;
    for (int col = 1; col <= 80; ++col) {
      const uint8_t ch = Char(c.image, col, c.row);
      // Blanks are counted without looking at their attribute, since no foreground shows in them.
      if (ch == ' ') {
        ++gaps;
        continue;
      }
      ASSERT_EQ(ch, 0xC4) << "column " << col;
      EXPECT_TRUE(c.colours.count(Attr(c.image, col, c.row))) << "column " << col;
      ++dashes;
    }
    // The two counts add up to 80, so a row passes with 41 to 75 dashes: mostly line, but visibly
    // broken.
    EXPECT_GT(dashes, 40);
    EXPECT_GT(gaps, 4);
  }
  EXPECT_EQ(Row(kMain, 2), std::string(80, ' '));
}

TEST(ScreensTest, BannersSpellTheirNamesSmallOnRow11) {
  EXPECT_EQ(Text(kArticles, 27, 11, 15), "a r t i c l e s");
  EXPECT_NE(Row(kMain, 11).find("q u i l l b y t e"), std::string::npos);
  // The banners themselves are blocks and shades.
  const std::set<uint8_t> blocks = {' ', 0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF};
  for (int row = 3; row <= 10; ++row) {
    for (int col = 1; col <= 80; ++col) {
      EXPECT_TRUE(blocks.count(Char(kMain, col, row))) << "main row " << row << " column " << col;
    }
  }
}

TEST(ScreensTest, FarewellBannerIsShadedBlocksInWhiteAndGreys) {
  // Unlike the main banner's set this one has no full block, 0xDB. Attributes 0x7F and 0x78 have a
  // light grey background, so a half block or shade there shows two colours in one cell.
  const std::set<uint8_t> chars = {' ', 0xB0, 0xB1, 0xB2, 0xDC, 0xDF};
  const std::set<uint8_t> attrs = {0x0F, 0x7F, 0x78, 0x07, 0x08};
  int drawn = 0;
  for (int row = 1; row <= 4; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const uint8_t ch = Char(kFarewell, col, row);
      EXPECT_TRUE(chars.count(ch)) << "row " << row << " column " << col;
      if (ch != ' ') {
        EXPECT_TRUE(attrs.count(Attr(kFarewell, col, row))) << "row " << row << " column " << col;
        ++drawn;
      }
    }
  }
  EXPECT_GT(drawn, 100);
  int shadow = 0;
  for (int col = 1; col <= 80; ++col) {
    const uint8_t ch = Char(kFarewell, col, 5);
    EXPECT_TRUE(ch == ' ' || ch == 0xDF) << "column " << col;
    // The attribute is checked on blanks too, so the shadow row is dark grey over its full width.
    EXPECT_EQ(Attr(kFarewell, col, 5), 0x08) << "column " << col;
    shadow += ch == 0xDF;
  }
  EXPECT_GT(shadow, 20);
}

TEST(ScreensTest, FarewellTextsAndContactLines) {
  const char* const lines[] = {
      "We hope you enjoyed reading QuillByte issue #4. If you have any questions,",
      "feel free to contact us via any of the following methods. We are currently",
      "looking for writers and vga & ansi artists.",
  };
  for (int i = 0; i < 3; ++i) {
    const int row = 6 + i;
    const std::string line = lines[i];
    EXPECT_EQ(Text(kFarewell, 3, row, line.size()), line);
    for (size_t k = 0; k < line.size(); ++k) EXPECT_EQ(Attr(kFarewell, 3 + int(k), row), 0x03) << "row " << row;
    EXPECT_EQ(Text(kFarewell, 1, row, 2), "  ");
    // Text starts in column 3, which leaves 78 columns: the first line has 74 characters, so 4
    // blanks must follow. A line longer than 78 would wrap the unsigned subtraction.
    EXPECT_EQ(Text(kFarewell, 3 + int(line.size()), row, 78 - line.size()), std::string(78 - line.size(), ' '));
  }
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(Char(kFarewell, col, 9), ' ');
    EXPECT_EQ(Attr(kFarewell, col, 9), 0x0F) << "column " << col;
  }

  const std::string mail = std::string("Electronic Mail (internet) : ") + qb::issue::kEditorsInternetMail;
  // Ties the contact line to the address constant; the loop below ties the image to the contact
  // line, so changing one of the three alone fails here.
  EXPECT_EQ(qb::issue::kFarewellMailLine, mail);
  EXPECT_EQ(Attr(kFarewell, 3, 10), 0x0B);       // E
  EXPECT_EQ(Attr(kFarewell, 3 + 11, 10), 0x0B);  // M
  struct Contact {
    int row;
    std::string_view line;
  };
  for (const Contact& c : {Contact{10, qb::issue::kFarewellMailLine}, Contact{11, qb::issue::kFarewellChatLine}}) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    ASSERT_EQ(Text(kFarewell, 3, c.row, c.line.size()), c.line);
    int bright = 0;
    for (size_t k = 0; k < c.line.size(); ++k) {
      // Capitals outside the label must stay in the plain colour. The cast is needed because
      // isupper is undefined for negative char values.
      const bool labelCapital =
          std::isupper(static_cast<unsigned char>(c.line[k])) && qb::issue::InContactLabel(c.line, k);
      EXPECT_EQ(Attr(kFarewell, 3 + int(k), c.row), labelCapital ? 0x0B : 0x03) << "'" << c.line[k] << "' at " << k;
      bright += labelCapital;
    }
    // Without this, a label test that never matched would let a line drawn wholly in 0x03 pass.
    EXPECT_GT(bright, 0);
    const size_t rest = 78 - c.line.size();
    EXPECT_EQ(Text(kFarewell, 3 + int(c.line.size()), c.row, rest), std::string(rest, ' '));
  }
}

}  // namespace
