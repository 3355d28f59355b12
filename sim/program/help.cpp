#include "sim/program/help.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>

namespace halvex::sim {
namespace {

constexpr int kDefaultColumns = 80;
constexpr size_t kOptionColumn = 30;  // where option texts begin
constexpr size_t kNarrowest = 40;     // below this, lines are not wrapped finer

// `text` in lines of at most `width` characters, broken at blanks, each after
// `indent` blanks (the first after `first_indent`); its own line breaks kept.
std::string Wrap(std::string_view text, size_t width, size_t indent, size_t first_indent) {
  std::string out;
  size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view paragraph =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string line(first ? first_indent : indent, ' ');
    bool empty = true;
    std::istringstream words{std::string(paragraph)};
    for (std::string word; words >> word;) {
      if (!empty && line.size() + 1 + word.size() > width) {
        out += line + "\n";
        line.assign(indent, ' ');
        empty = true;
      }
      if (!empty) line += ' ';
      line += word;
      empty = false;
    }
    // A line that begins with blanks (an example's) is kept as it is.
    if (paragraph.starts_with(' '))
      line = std::string(first ? first_indent : indent, ' ') + std::string(paragraph);
    out += line + "\n";
    first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

class Formatter final : public CLI::Formatter {
 public:
  explicit Formatter(size_t width) : width_(width) {}

  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: halvex-sim [OPTIONS]\n\n";
  }
  std::string make_description(const CLI::App* app) const override {
    std::string text = app->get_description();
    return text.empty() ? "" : Wrap(text, width_, 0, 0) + "\n";
  }
  // The group's title wrapped too; the groups are a blank line apart.
  std::string make_group(std::string group, bool positional,
                         std::vector<const CLI::Option*> options) const override {
    std::string text = Wrap(group + ":", width_, 0, 0);
    for (const CLI::Option* option : options) text += make_option(option, positional);
    return text;
  }
  // Without the default a negated flag's name carries ("{false}").
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    std::string name = CLI::Formatter::make_option_name(option, positional);
    for (size_t open = name.find('{'); open != std::string::npos; open = name.find('{')) {
      name.erase(open, name.find('}', open) - open + 1);
    }
    return name;
  }
  std::string make_footer(const CLI::App* app) const override {
    std::string text = app->get_footer();
    return text.empty() ? "" : Wrap(text, width_, 0, 0);
  }

  // The value as a word: "HEX" for "TEXT:HEX", the list for
  // "TEXT:{a,b}", "N" for "UINT:(N) AND (UINT in [1 - 64])"; nothing for a
  // flag, whose default CLI11 would show as "{false}".
  std::string make_option_opts(const CLI::Option* option) const override {
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    if (option->get_items_expected_max() == 0 || option->get_type_size_max() == 0) return "";
    std::string name = option->get_type_name();
    size_t colon = name.find(':');
    if (colon != std::string::npos && name.compare(0, colon, "TEXT") != 0 &&
        name.compare(0, colon, "UINT") != 0 && name.compare(0, colon, "INT") != 0) {
      colon = std::string::npos;
    }
    if (colon != std::string::npos) name.erase(0, colon + 1);
    if (name.starts_with('(')) name = name.substr(1, name.find(')') - 1);
    if (name.empty()) name = "VALUE";
    return " " + name + (option->get_expected_max() > 1 ? " ..." : "");
  }

  std::string make_option(const CLI::Option* option, bool positional) const override {
    std::string head = "  " + make_option_name(option, positional) + make_option_opts(option);
    const std::string description = make_option_desc(option);
    if (head.size() + 1 > kOptionColumn) {
      return head + "\n" + Wrap(description, width_, kOptionColumn, kOptionColumn);
    }
    std::string wrapped = Wrap(description, width_, kOptionColumn, kOptionColumn);
    return head + wrapped.substr(head.size());
  }

 private:
  size_t width_;
};

}  // namespace

std::shared_ptr<CLI::Formatter> HelpFormatter(int columns) {
  const size_t width =
      columns > 0 ? std::max(static_cast<size_t>(columns) - 1, kNarrowest) : kDefaultColumns - 1;
  return std::make_shared<Formatter>(width);
}

int TerminalColumns() {
  winsize size{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace halvex::sim
