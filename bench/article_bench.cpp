// Opening an article as the viewer does, against reading the same bytes from
// the file: RenderArticle with the article's key and row limit from the
// menus (open the article file, read lines until the marker, hand the text
// to the ANSI interpreter a line at a time where the line's end is in the
// file buffer, by the rule of word-sized chunks, close) on a PC in real
// time, as the window and the terminal run it;
// against reading the same bytes from the file with plain POSIX calls (open,
// read from its start to the article's end, close: the limit), and, as a
// figure, through the program's own DOS file layer (open, one block read,
// close). Before timing, each peer's bytes are checked to be the file's and
// each article to be found. One row for each of the 33 articles and one for
// all of them in turn. The viewer reads more than the peer: whole 32 KB
// buffers, up to the one where its rendering stops (2.61 MB a pass over all
// 33 articles against the peer's 2.10 MB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "bench/issue_articles.h"
#include "bench/ratios.h"
#include "pc/services/bios.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "textscreen/ansiscreen.h"
#include "viewer/articleviewer.h"

namespace {

using qbbench::IssueArticle;

void BootOnIssue() {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Boot(config);
  pc::dos::SetIssueDirectory(qbbench::IssueDirectory());
  pc::bios::SetVideoMode(3);
  qb::AnsiScreen::Initialise();
}

void BM_OpenArticles(benchmark::State& st, std::vector<IssueArticle> articles) {
  BootOnIssue();
  std::vector<std::string> markers;
  for (const IssueArticle& a : articles) markers.push_back(qb::ArticleMarker(a.key));
  for (size_t i = 0; i < articles.size(); ++i)
    if (!qb::RenderArticle(markers[i], articles[i].lines)) {
      st.SkipWithError("an article was not found");
      pc::PowerOff();
      return;
    }
  for (auto _ : st)
    for (size_t i = 0; i < articles.size(); ++i)
      if (!qb::RenderArticle(markers[i], articles[i].lines)) st.SkipWithError("an article was not found");
  pc::PowerOff();
}

// The peers' bytes against the file's, and every article found: else the
// rows are not equal work.
bool SameBytes(benchmark::State& st, const std::vector<char>& buffer, size_t n) {
  if (std::memcmp(buffer.data(), qbbench::ArticleFile().data(), n) == 0) return true;
  st.SkipWithError("output not equal: the bytes read are not the article file's");
  return false;
}

std::string ArticlePath() { return qbbench::IssueDirectory() + "/" + qb::kArticleFile; }

void BM_PosixReadArticle(benchmark::State& st, std::vector<IssueArticle> articles) {
  const std::string path = ArticlePath();
  std::vector<char> buffer(qbbench::ArticleFile().size());
  auto readAll = [&](size_t want) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    size_t done = 0;
    for (ssize_t n = 1; done < want && n > 0; done += size_t(std::max<ssize_t>(n, 0)))
      n = ::read(fd, buffer.data() + done, want - done);
    return ::close(fd) == 0 && done == want;
  };
  for (const IssueArticle& a : articles)
    if (!readAll(a.end) || !SameBytes(st, buffer, a.end)) {
      if (!st.error_occurred()) st.SkipWithError("the article file could not be read");
      return;
    }
  for (auto _ : st)
    for (const IssueArticle& a : articles) {
      if (!readAll(a.end)) st.SkipWithError("the article file could not be read");
      benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_ReadArticleBytes(benchmark::State& st, std::vector<IssueArticle> articles) {
  BootOnIssue();
  std::vector<char> buffer(qbbench::ArticleFile().size());
  {
    pc::dos::File file;
    size_t done = 0;
    const size_t n = articles.back().end;
    if (file.Open(qb::kArticleFile, pc::dos::Access::Read) != pc::dos::kOk ||
        file.BlockRead(buffer.data(), n, done) != pc::dos::kOk || done != n || file.Close() != pc::dos::kOk ||
        !SameBytes(st, buffer, n)) {
      if (!st.error_occurred()) st.SkipWithError("the article file could not be read");
      pc::PowerOff();
      return;
    }
  }
  for (auto _ : st)
    for (const IssueArticle& a : articles) {
      pc::dos::File file;
      size_t done = 0;
      if (file.Open(qb::kArticleFile, pc::dos::Access::Read) != pc::dos::kOk ||
          file.BlockRead(buffer.data(), a.end, done) != pc::dos::kOk || done != a.end || file.Close() != pc::dos::kOk)
        st.SkipWithError("the article file could not be read");
      benchmark::DoNotOptimize(buffer.data());
    }
  pc::PowerOff();
}

// Each article against the plain read; all of them also against the DOS
// file layer's read, as a figure.
void Register(const std::string& name, const std::string& label, const std::vector<IssueArticle>& articles) {
  benchmark::RegisterBenchmark(("BM_OpenArticle/" + name).c_str(), BM_OpenArticles, articles)
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(0.1);
  benchmark::RegisterBenchmark(("BM_PosixReadArticle/" + name).c_str(), BM_PosixReadArticle, articles)
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(0.1);
  qbbench::AddRatio(label + ", plain POSIX open/read/close", "BM_OpenArticle/" + name, "BM_PosixReadArticle/" + name,
                    3.0,
                    "profile: system calls are half: the open's checks of the name (the entry's status "
                    "before the open, the open file's and its flags after: three calls beside the peer's "
                    "open and close, a quarter of the time) and the reads of whole 32 KB buffers (a fifth "
                    "more bytes than the peer's); then the interpreter (a sixth), the Ctrl-Z scan of each "
                    "buffer and the marker search from the file's start, stopped at each 0xFE of the text "
                    "(a tenth together)");
  if (articles.size() == 1) return;
  benchmark::RegisterBenchmark(("BM_ReadArticleBytes/" + name).c_str(), BM_ReadArticleBytes, articles)
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(0.1);
  qbbench::AddRatio(label + ", through the DOS file layer (a figure)", "BM_OpenArticle/" + name,
                    "BM_ReadArticleBytes/" + name);
}

[[maybe_unused]] const bool kRegistered = [] {
  const std::vector<IssueArticle>& all = qbbench::IssueArticles();
  if (all.empty()) return false;
  for (const IssueArticle& a : all)
    Register(a.key, "opening article " + a.key + " as the viewer does / reading its file's first " +
                        std::to_string(a.end) + " bytes",
             {a});
  Register("all", "opening the 33 articles as the viewer does (find the marker, render a line at a time by "
                  "the word rule) / reading the same bytes (open, read from the start to the article's end, close), "
                  "real time",
           all);
  return true;
}();

}  // namespace
