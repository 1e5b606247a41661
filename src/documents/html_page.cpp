/*
 * Supplies the shared frame of the HTML documents and the escaping of text placed in them. A
 * caller starts its string with html_begin, appends its own body, then adds html_end, which closes
 * the body and html tags left open by the first.
 */
#include "documents/html_page.hpp"

#include <fmt/format.h>

namespace ledrino::documents {

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of an entity just written is not escaped again. Working
    // byte by byte suits UTF-8, where these ASCII characters never occur inside a longer sequence.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string html_begin(std::string_view title, std::string_view print_margin,
                       std::string_view extra_css) {
    // Doubled braces are literal CSS braces for fmt; the single pairs take the title, margin and
    // extra rules in that order. Only the title is escaped, so the other two must be valid CSS.
    // The extra rules come last and can override the defaults.
    return fmt::format(
        R"(<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<title>{}</title>
<style>
body{{font-family:-apple-system,"Segoe UI",Arial,sans-serif;color:#1a1f2b;margin:40px;font-size:13px}}
h1{{color:#4770f9;font-size:22px;margin:0 0 4px}}
h2{{color:#26304a;font-size:16px;margin:22px 0 6px}}
.muted{{color:#667}}
table{{border-collapse:collapse;width:100%}}
th{{background:#f4f6fb;border-bottom:2px solid #4770f9;text-align:left;padding:5px 6px}}
td{{border-bottom:1px solid #eee;padding:4px 6px}}
.num{{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}}
th.num{{text-align:right}}
tr.band td{{background:#f4f6fb;font-weight:bold}}
tr.total td{{font-weight:bold}}
.footer{{margin-top:24px;font-size:11px;color:#667}}
@media print{{body{{margin:0}}@page{{margin:{}}}}}
{}
</style>
</head>
<body>
)",
        html_escape(title), print_margin, extra_css);
}

std::string html_end(const DocumentContext& ctx, std::string_view prefix) {
    // `prefix` goes in unescaped, unlike the author and the date.
    return fmt::format("<p class=\"footer\">{} {} · {}</p>\n</body>\n</html>\n", prefix,
                       html_escape(ctx.author()), html_escape(ctx.today));
}

}  // namespace ledrino::documents
