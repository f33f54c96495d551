// The competition and the secret section on the headless PC: the quiz and
// its two outcomes with their cue, the access code, and the hidden picture
// shown on the way out of the secret articles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/headless/headless.h"
#include "issue/menus.h"
#include "issue/settings.h"
#include "pc/devices/builtin_font.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "pictures/datapicture.h"
#include "sound/adlib.h"
#include "sound/soundconfig.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"
#include "support/gif_samples.h"
#include "support/soundfiles.h"
#include "tests/viewer_fixture.h"
#include "textscreen/ansiscreen.h"
#include "textscreen/lineinput.h"
#include "textscreen/popupmenu.h"
#include "viewer/features.h"
#include "viewer/globals.h"
#include "viewer/menutree.h"
#include "viewer/quillbyte.h"
#include "viewer/screens.h"

namespace fs = std::filesystem;

namespace {

// The shared position carries into the competition menu: Home puts it on
// its first item.
const std::string kToCompetition = "Down Down Down Down Down Enter Home ";
const std::string kToSecret = "Down Down Down Down Down Down Enter ";


// Types five answers, each followed by Enter.
std::string Answers(const std::vector<std::string>& answers) {
  std::string keys;
  for (const std::string& a : answers) keys += (a.empty() ? "" : "'" + a + "' ") + "Enter ";
  return keys;
}
std::vector<std::string> RightAnswers() {
  std::vector<std::string> a;
  for (const auto& q : qb::issue::kQuiz) a.push_back(q.answer);
  return a;
}

class CompetitionTest : public ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    Write("qb-04.004", NumberedArticle("NEWS", 60) + NumberedArticle("BACK", 30) +
                           NumberedArticle(qb::issue::kSecretItem1Key, 5) + "\x1A");
    std::string fonts(22080, '\0');
    const int32_t offsets[] = {0, 3584, 7312, 11040, 14768, 18496};
    for (int set = 0; set < 6; ++set)
      for (int i = 0; i < 3584; ++i) fonts[size_t(offsets[set] + i)] = char(0x11 * (set + 1));
    Write("qb-04.002", fonts);
    Write("qb-04.008", std::string("\x01\x00\x02", 3));  // fading off, font 2
  }

  // The secret picture where the viewer looks for it.
  void WriteSecretPicture() {
    gifsamples::Frame f;
    f.width = 320;
    f.height = 100;
    f.pixels = gifsamples::FlatArt(320, 100, 16);
    Write(qb::kSecretPictureFile,
          std::string(size_t(qb::kSecretPictureOffset), '\0') +
              gifsamples::EncodeWithGiflib(320, 100, gifsamples::Palette(16, 5), f) + std::string(5000, '\0'));
  }
  // Sound through the Sound Blaster: silent music and start-up cue, and the
  // quiz's cue (if wanted) as a loud square wave.
  void WriteSound(bool withCue) {
    const auto cfg = qb::SoundConfig{4, 0, 0x220, 7, 1, 44100}.Bytes();
    Write("SOUND.CFG", std::string(cfg.begin(), cfg.end()));
    Write("qb-04.006", soundtest::PlayingModule(soundtest::Square(2000, 40, 0), 49, 22050));
    soundtest::Wave quiet, loud;
    quiet.data = std::string(2000, '\x80');
    loud.data = std::string(30000, '\0');
    for (size_t i = 0; i < loud.data.size(); ++i) loud.data[i] = char(i % 50 < 25 ? 0x20 : 0xE0);
    Write("aaaa.aaa", quiet.Bytes());
    if (withCue) Write("alright.wav", loud.Bytes());
  }

  // A run with the text screens only, the audio captured if asked.
  int Run(const std::string& keys, bool capture = false) {
    captureAudio = capture;
    return ViewerFixture::Run({"-nogfx"}, keys);
  }

  static std::string Row(int row) { return host::TextRow(row); }
  static uint8_t Attr(int column, int row) { return host::TextAttribute(column, row); }
};

// The art is free, its geometry is not: the input fields and texts the
// viewer writes rely on it.
TEST(CompetitionScreens, GeometryOfTheQuizAndAccessCodeScreens) {
  auto cell = [](const uint8_t* image, int column, int row) {
    const size_t at = size_t((row - 1) * 80 + column - 1) * 2;
    return std::pair<int, int>(image[at], image[at + 1]);
  };
  using Cell = std::pair<int, int>;
  const uint8_t* code = qb::accessCodeScreen;
  EXPECT_EQ(cell(code, 25, 10), Cell(0xDA, 0x08));
  EXPECT_EQ(cell(code, 29, 10), Cell('E', 0x07));
  EXPECT_EQ(cell(code, 53, 10), Cell(0xBF, 0x08));
  for (int column = 26; column <= 52; ++column) {
    EXPECT_EQ(cell(code, column, 11), Cell('.', 0x01)) << column;
    EXPECT_EQ(cell(code, column, 12), Cell(0xC4, 0x08)) << column;
  }
  EXPECT_EQ(cell(code, 53, 11), Cell(0xB3, 0x08));
  EXPECT_EQ(cell(code, 25, 12), Cell(0xC0, 0x08));
  EXPECT_EQ(cell(code, 53, 12), Cell(0xD9, 0x08));
  for (int row = 1; row <= 9; ++row)
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(cell(code, column, row).first, ' ');

  const uint8_t* quiz = qb::quizScreen;
  for (int row = 5; row <= 19; ++row)
    for (int column : {1, 80}) {
      const Cell side = cell(quiz, column, row);
      EXPECT_TRUE(side.first == 0xDB || (side.first >= 0xB0 && side.first <= 0xB2)) << row;
      EXPECT_EQ(side.second, 0x3B) << row;
    }
  for (int row = 9; row <= 19; ++row)
    for (int column = 2; column <= 79; ++column) ASSERT_EQ(cell(quiz, column, row), Cell(' ', 0x0F)) << column << "," << row;
  EXPECT_EQ(cell(quiz, 4, 8).second, 0x02);
  EXPECT_NE(cell(quiz, 36, 8).first, ' ');
  EXPECT_EQ(cell(quiz, 37, 8), Cell(' ', 0x0F)) << "row 8 ends at column 36";
}

TEST_F(CompetitionTest, QuizOutcomes) {
  std::vector<std::string> oneCapital = RightAnswers();
  oneCapital[2][0] = char(oneCapital[2][0] - 'a' + 'A');
  std::vector<std::string> fourRight = RightAnswers();
  fourRight[4] = "x";
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    int score;
  };
  const Case cases[] = {{"all five", RightAnswers(), 5},
                        {"four", fourRight, 4},
                        {"one capital letter", oneCapital, 4},
                        {"none", {"", "", "", "", ""}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run(kToCompetition + "Enter " + Answers(c.answers)), kExhausted);
    EXPECT_EQ(qb::quizScore, c.score);
    EXPECT_EQ(qb::sampleFileName, "alright.wav");
    if (c.score == 5) {
      EXPECT_EQ(Row(16).substr(2, 29), "THE PASSWORD IS : ONLY JOKING");
      EXPECT_EQ(Attr(3, 16), 0x0B);
      EXPECT_EQ(Row(17).substr(2, 38), std::string("CODE FOR SECRET ARTICLES IS = ") + qb::issue::kAccessCodeUpper);
      EXPECT_EQ(Attr(3, 17), 0x0C);
      EXPECT_EQ(Row(18).substr(2, 69), qb::issue::kQuizPrizeLine);
      EXPECT_EQ(Attr(71, 18), 0x0C);
    } else {
      EXPECT_EQ(Row(16).substr(2, 28), "He ain't all there is he... ");
      EXPECT_EQ(Attr(3, 16), 0x03);
      EXPECT_EQ(Row(17).find_first_not_of(' ', 1), 79u) << "only the frame's side";
    }
  }
}

TEST_F(CompetitionTest, QuizScreenAndTheFieldsKeepTheLastAnswers) {
  ASSERT_EQ(Run(kToCompetition + "Enter"), kExhausted);
  EXPECT_EQ(Row(6).substr(3, 33), qb::issue::kQuizWinnerLine);
  EXPECT_EQ(Attr(4, 6), 0x0C);
  EXPECT_EQ(Row(8).substr(37, 23), "Type in lowercase only.");
  EXPECT_EQ(Row(10).substr(2, 46), qb::issue::kQuizQuestion1);
  EXPECT_EQ(Attr(3, 10), 0x0B);
  EXPECT_EQ(Attr(49, 10), 0x1F) << "the field follows the question";

  // Full marks, a key, then a second attempt: each field starts from the
  // answer typed before, so Enter alone keeps it.
  const std::string again = kToCompetition + "Enter " + Answers(RightAnswers()) + "Esc Enter ";
  ASSERT_EQ(Run(again), kExhausted);
  EXPECT_EQ(Row(10).substr(48, 13), qb::issue::kQuizAnswer1);
  ASSERT_EQ(Run(again + Answers({"", "", "", "", ""})), kExhausted);
  EXPECT_EQ(qb::quizScore, 5);
  for (int i = 0; i < 5; ++i) {
    const std::string question = qb::issue::kQuiz[i].text;
    EXPECT_EQ(Row(10 + i).substr(2, question.size()) + Row(10 + i).substr(2 + question.size(), std::string(qb::issue::kQuiz[i].answer).size()),
              question + qb::issue::kQuiz[i].answer);
  }
  EXPECT_EQ(Attr(3, 11), 0x03) << "question 2 keeps the answers' cyan";

  // Once solved, five wrong answers still win.
  std::string wrong;
  for (int i = 0; i < 5; ++i) wrong += "Backspace Backspace Backspace Backspace 'zz' Enter ";
  ASSERT_EQ(Run(kToCompetition + "Enter " + Answers(RightAnswers()) + "Esc Enter " + wrong), kExhausted);
  EXPECT_LT(qb::quizScore, 5);
  EXPECT_TRUE(qb::quizSolved);
  EXPECT_EQ(Row(17).substr(2, 38), std::string("CODE FOR SECRET ARTICLES IS = ") + qb::issue::kAccessCodeUpper);
}

TEST_F(CompetitionTest, TheCuePlaysOnTheResultAndAMissingCueStaysSilent) {
  for (bool withCue : {true, false}) {
    SCOPED_TRACE(withCue ? "cue present" : "cue missing");
    fs::remove(dir / "alright.wav");
    WriteSound(withCue);
    ASSERT_EQ(Run(kToCompetition + "Enter " + Answers({"", "", "", "", ""}) + "wait:400 Esc", true), kExhausted);
    EXPECT_NE(qb::currentSample == nullptr, withCue);
    const auto& audio = pc::PC().audio.Captured();
    const size_t frames = audio.size() / 2;
    ASSERT_GT(frames, 44100u / 4);
    const double loudness = soundtest::Rms(audio, frames - 44100 / 4, frames);
    if (withCue)
      EXPECT_GT(loudness, 1000.0);
    else
      EXPECT_LT(loudness, 50.0);
  }
}

// Each attempt loads the cue again; the one it replaces goes back to the
// heap, so a reader may take the quiz as often as they like.
TEST_F(CompetitionTest, ACueReplacedByTheNextIsReleased) {
  WriteSound(true);
  const std::string attempt = "Enter " + Answers({"", "", "", "", ""}) + "wait:400 Esc wait:400 Home ";
  ASSERT_EQ(Run(kToCompetition + attempt), kExhausted);
  const size_t afterOne = pc::dos::MemAvail();
  ASSERT_NE(qb::currentSample, nullptr);
  ASSERT_EQ(Run(kToCompetition + attempt + attempt + attempt), kExhausted);
  EXPECT_EQ(pc::dos::MemAvail(), afterOne);
}

TEST_F(CompetitionTest, ArticlesOfTheCompetitionMenu) {
  ASSERT_EQ(Run(kToCompetition + "Down Enter End"), kExhausted);
  EXPECT_EQ(qb::articleKey, "\xFE" "NEWS" "\xFE");
  EXPECT_EQ(qb::articleLineLimit, 51);
  ASSERT_EQ(Run(kToCompetition + "Down Down Enter"), kExhausted);
  EXPECT_EQ(qb::articleKey, "\xFE" "BACK" "\xFE");
  EXPECT_EQ(qb::articleLineLimit, 20);
  ASSERT_EQ(Run(kToCompetition + "Esc"), kExhausted);
  EXPECT_NE(Row(14).find("QuillByte Information"), std::string::npos);
}

TEST_F(CompetitionTest, OnlyTheTwoFormsOfTheCodeOpenTheSecretArticles) {
  const std::string secretItem = std::string(qb::issue::kSecretItem1Label).substr(0, 31);
  struct Case {
    const char* code;
    bool opens;
  };
  const Case cases[] = {{qb::issue::kAccessCodeLower, true}, {qb::issue::kAccessCodeUpper, true},
                        {"Glowbean", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string typed = *c.code ? std::string("'") + c.code + "' " : "";
    ASSERT_EQ(Run(kToSecret + typed + "Enter"), kExhausted);
    EXPECT_EQ(Row(14).substr(42, 31) == secretItem, c.opens);
    if (!c.opens) {
      EXPECT_NE(Row(14).find("QuillByte Information"), std::string::npos);
      EXPECT_EQ(Row(24).find_first_not_of(' '), std::string::npos) << "no message";
      // The box shows the last text again.
      ASSERT_EQ(Run(kToSecret + typed + "Enter Enter"), kExhausted);
      EXPECT_EQ(Row(10).substr(28, 18), "Enter the password");
      EXPECT_EQ(Row(11).substr(25, std::string(c.code).size()), c.code);
    }
  }
}

TEST_F(CompetitionTest, LeavingTheSecretArticlesShowsThePictureThenTheTextScreen) {
  WriteSecretPicture();
  const std::string code = std::string("'") + qb::issue::kAccessCodeLower + "' Enter ";
  ASSERT_EQ(Run(kToSecret + code + "Esc"), kExhausted) << "waits for a key on the picture";
  EXPECT_EQ(pc::PC().vga.mode, pc::VideoMode::Vga320x200);
  EXPECT_EQ(qb::sampleFileName, "laugh.wav");
  const auto& video = pc::PC().vga.vgaMemory;
  EXPECT_NE(std::count(video.begin(), video.begin() + 320 * 100, 0), 320 * 100);

  ASSERT_EQ(Run(kToSecret + code + "Esc Space"), kExhausted);
  EXPECT_EQ(pc::PC().vga.mode, pc::VideoMode::Text80x25);
  EXPECT_EQ(pc::PC().vga.font[65 * 32], 0x33) << "font 2 again";
  EXPECT_NE(Row(14).find("QuillByte Information"), std::string::npos);
}

TEST_F(CompetitionTest, AMissingSecretPictureEndsTheProgram) {
  const std::string code = std::string("'") + qb::issue::kAccessCodeUpper + "' Enter ";
  EXPECT_EQ(Run(kToSecret + code + "Esc"), 0);
  EXPECT_NE(printed.find("Open error"), std::string::npos);
}

}  // namespace
