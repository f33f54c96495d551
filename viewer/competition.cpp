// The competition (a quiz whose prize is the secret section's access code)
// and the secret section behind that code.
#include <cstring>
#include <string>

#include "issue/menus.h"
#include "issue/settings.h"
#include "pc/services/crt.h"
#include "pc/services/memory.h"
#include "pictures/datapicture.h"
#include "sound/loaders.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "textscreen/lineinput.h"
#include "viewer/chrome.h"
#include "viewer/features.h"
#include "viewer/fonts.h"
#include "viewer/menutree.h"
#include "viewer/screens.h"

namespace qb {

// Kept for the whole run: each new attempt starts from the last text typed.
std::string quizAnswers[5];
int16_t quizScore = 0;
bool quizSolved = false;
std::string accessCodeInput;

void ResetCompetition() {
  for (std::string& answer : quizAnswers) answer.clear();
  quizScore = 0;
  quizSolved = false;
  accessCodeInput.clear();
}

namespace {

constexpr uint16_t kCueVoice = 3;
constexpr uint8_t kAccessCodeLength = 27;

// The cue it replaces is released first: a reader who takes the quiz or
// opens the secret section again and again must not use up the heap.
void PlayCue(const char* fileName) {
  FreeSample(currentSample);
  sampleFileName = fileName;
  currentSample = LoadSample(sampleFileName, 0);
  SoundKit::PlaySample(currentSample, kCueVoice);
}

void ShowScreenImage(const uint8_t* image, size_t bytes) {
  ClearScreen();
  std::memcpy(pc::TextMemoryPointer(), image, bytes);
}

void RunQuiz() {
  ShowScreenImage(quizScreen, sizeof(quizScreen));
  pc::crt::TextColor(12);
  pc::crt::GotoXY(4, 6);
  pc::crt::Write(issue::kQuizWinnerLine);
  pc::crt::TextColor(2);
  pc::crt::GotoXY(38, 8);
  pc::crt::Write("Type in lowercase only.");
  quizScore = 0;
  for (int i = 0; i < 5; ++i) {
    pc::crt::GotoXY(3, 10 + i);
    if (i % 2 == 0) pc::crt::CurrentAttr() = 0x0B;  // 2 and 4 keep the answers' cyan
    pc::crt::Write(issue::kQuiz[i].text);
    pc::crt::CurrentAttr() = 0x1F;
    LineInput(quizAnswers[i], uint8_t(std::strlen(issue::kQuiz[i].answer)));
    pc::crt::CurrentAttr() = 0x03;
    if (i >= 3) pc::crt::WriteLine();
    if (quizAnswers[i] == issue::kQuiz[i].answer) ++quizScore;
  }
}

void ShowQuizResult() {
  if (quizSolved) {
    pc::crt::TextColor(11);
    pc::crt::GotoXY(3, 16);
    PlayCue("alright.wav");
    pc::crt::Write("THE PASSWORD IS : ");
    pc::crt::Write("ONLY");
    pc::crt::WriteLine(" JOKING");
    pc::crt::TextColor(12);
    pc::crt::GotoXY(3, 17);
    pc::crt::Write(std::string("CODE FOR SECRET ARTICLES IS = ") + issue::kAccessCodeUpper);
    pc::crt::GotoXY(3, 18);
    pc::crt::WriteLine(issue::kQuizPrizeLine);
  } else {
    pc::crt::GotoXY(3, 16);
    PlayCue("alright.wav");
    pc::crt::Write("He ain't all there is he...");
  }
  pc::crt::ReadKey();
}

void SecretSection() {
  SecretArticlesMenu();
  ShowDataFilePicture(kSecretPictureFile, kSecretPictureOffset);
  PlayCue("laugh.wav");
  pc::crt::ReadKey();
  LineWipe();
  SetTextMode();
  LoadFont();
}

}  // namespace

void CompetitionMenu() {
  for (;;) {
    ShowMenuScreen(issue::kCompetitionMenu);
    if (menuChoice == 1) {
      RunQuiz();
      if (quizScore == 5) quizSolved = true;
      ShowQuizResult();
    } else if (!ShowArticleOf(issue::kCompetitionMenu, menuChoice)) {
      return;
    }
  }
}

void SecretCodeEntry() {
  ShowScreenImage(accessCodeScreen, sizeof(accessCodeScreen));
  pc::crt::GotoXY(26, 11);
  LineInput(accessCodeInput, kAccessCodeLength);
  if (accessCodeInput == issue::kAccessCodeLower) SecretSection();
  if (accessCodeInput == issue::kAccessCodeUpper) SecretSection();
}

}  // namespace qb
