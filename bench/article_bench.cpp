// Opening an article as the viewer does, against reading the same bytes from
// the file: RenderArticle with the article's key and row limit from the
// menus (open the article file, read lines until the marker, read the text a
// character at a time into word-sized chunks for the ANSI interpreter,
// close) on a PC in real time, as the window and the terminal run it;
// against opening the same file through the same DOS file layer, one block
// read of the bytes from its start to the article's end, and closing it.
// One row for each of the 33 articles and one for all of them in turn.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/issue_articles.h"
#include "bench/ratios.h"
#include "pc/bios.h"
#include "pc/dosfile.h"
#include "pc/machine.h"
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
  for (auto _ : st)
    for (size_t i = 0; i < articles.size(); ++i)
      if (!qb::RenderArticle(markers[i], articles[i].lines)) st.SkipWithError("an article was not found");
  pc::PowerOff();
}

void BM_ReadArticleBytes(benchmark::State& st, std::vector<IssueArticle> articles) {
  BootOnIssue();
  std::vector<char> buffer(qbbench::ArticleFile().size());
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

void Register(const std::string& name, const std::string& label, const std::vector<IssueArticle>& articles) {
  benchmark::RegisterBenchmark(("BM_OpenArticle/" + name).c_str(), BM_OpenArticles, articles)
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(0.1);
  benchmark::RegisterBenchmark(("BM_ReadArticleBytes/" + name).c_str(), BM_ReadArticleBytes, articles)
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(0.1);
  qbbench::AddRatio(label, "BM_OpenArticle/" + name, "BM_ReadArticleBytes/" + name, 3.0);
}

[[maybe_unused]] const bool kRegistered = [] {
  const std::vector<IssueArticle>& all = qbbench::IssueArticles();
  if (all.empty()) return false;
  for (const IssueArticle& a : all)
    Register(a.key, "opening article " + a.key + " as the viewer does / reading its file's first " +
                        std::to_string(a.end) + " bytes",
             {a});
  Register("all", "opening the 33 articles as the viewer does (find the marker, read a character at a time, "
                  "render) / reading the same bytes (open, one block read from the start to the article's end, "
                  "close), real time",
           all);
  return true;
}();

}  // namespace
