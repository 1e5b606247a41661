#pragma once
// The common form of every printable HTML page: HTML5 in French, UTF-8, the
// style sheet inline, no outside resource, every book text escaped.
#include <string>
#include <string_view>

#include "documents/document_context.hpp"

namespace ledrino::documents {

// "&", "<", ">", '"' and "'" as entities.
std::string html_escape(std::string_view text);

// From <!DOCTYPE html> to the opening of <body>. `title` is escaped;
// `extra_css` is the program's own (not escaped); `print_margin` the @page
// margin ("12mm").
std::string html_begin(std::string_view title, std::string_view print_margin = "12mm",
                       std::string_view extra_css = {});

// The muted last line "{prefix} Ledrino {version} · {today}" and the closing tags.
std::string html_end(const DocumentContext& ctx, std::string_view prefix = "Généré par");

}  // namespace ledrino::documents
