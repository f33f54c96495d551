// The issue's articles as the menus name them (key and the rows each is
// rendered to) and where each lies in the built article file: its text
// runs from the line after its marker to the next marker line (or the
// file's Ctrl-Z), CR LF line ends included.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "issue/menus.h"
#include "support/issue_files.h"
#include "viewer/articleviewer.h"

namespace qbbench {

struct IssueArticle {
  std::string key;
  int16_t lines = 0;  // the menu's row limit
  size_t marker = 0;  // where its marker line starts
  size_t start = 0;   // the first byte after the marker line
  size_t end = 0;     // the first byte of the next marker line, or Ctrl-Z
};

inline const std::string& ArticleFile() {
  static const std::string bytes = IssueFile("qb-04.004");
  return bytes;
}

// Every article item of the menus, in the order of the file; empty when
// the issue is not built or an item's marker is missing.
inline const std::vector<IssueArticle>& IssueArticles() {
  static const std::vector<IssueArticle> articles = [] {
    std::vector<IssueArticle> found;
    const std::string& file = ArticleFile();
    const size_t textEnd = std::min(file.find('\x1a'), file.size());
    const qb::issue::Menu* menus[] = {&qb::issue::kInformationMenu, &qb::issue::kAssortedMenu,
                                      &qb::issue::kLibraryPage1,    &qb::issue::kLibraryPage2,
                                      &qb::issue::kReviewsMenu,     &qb::issue::kSecretArticlesMenu,
                                      &qb::issue::kCompetitionMenu};
    for (const qb::issue::Menu* menu : menus)
      for (const qb::issue::MenuEntry& item : menu->items) {
        if (item.key.empty()) continue;
        const std::string marker = qb::ArticleMarker(item.key) + "\r\n";
        const size_t at = file.find(marker);
        if (at == std::string::npos || (at != 0 && file[at - 1] != '\n')) return std::vector<IssueArticle>{};
        if (at >= textEnd) return std::vector<IssueArticle>{};
        found.push_back({std::string(item.key), item.lines, at, at + marker.size(), textEnd});
      }
    std::sort(found.begin(), found.end(),
              [](const IssueArticle& x, const IssueArticle& y) { return x.marker < y.marker; });
    for (size_t i = 0; i + 1 < found.size(); ++i) found[i].end = found[i + 1].marker;
    return found;
  }();
  return articles;
}

// The article's text without its last line end.
inline std::string_view ArticleText(const IssueArticle& a) {
  std::string_view text = std::string_view(ArticleFile()).substr(a.start, a.end - a.start);
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
  return text;
}

}  // namespace qbbench
