/*
 * Answers static file requests from an embedded tree. The request path is first normalised so dot
 * segments cannot leave the tree; then an index.html request redirects to its folder, a folder is
 * answered by its index page or a generated listing, and a file by a view of its embedded bytes.
 * Redirects are rebuilt from the mount and the cleaned path, escaped, with the query kept.
 */
#include "service/web/file_server.h"

#include <string>
#include <vector>

#include "common/ascii.h"

namespace verolin::web {

namespace {

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

constexpr ExtensionType kTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
};

// Resolves "." and ".." and doubled slashes; the result has no leading or trailing "/".
// ".." at the root stays at the root: nothing outside the tree exists.
std::string CleanRelative(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The <= makes a trailing "/" yield one last empty part, which is skipped; e.g. "/js/../a/./b//"
  // pushes js, pops it, pushes a and b, giving "a/b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out.push_back('/');
    out += part;
  }
  return out;
}

std::string WithQuery(std::string location, std::string_view query) {
  if (!query.empty()) {
    location.push_back('?');
    location += query;
  }
  return location;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

WebReply Listing(const FileTree& tree, std::string_view folder) {
  std::string body = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const FileTree::Entry& entry : tree.List(folder)) {
    std::string name = entry.name + (entry.folder ? "/" : "");
    // The link is percent-escaped and the text HTML-escaped, so a&b.js shows as a&amp;b.js behind
    // href a%26b.js; a folder's trailing slash makes its link resolve inside it.
    body += "<a href=\"" + UrlEscape(name) + "\">" + HtmlEscape(name) + "</a>\n";
  }
  body += "</pre>\n";
  return Content("text/html; charset=utf-8", std::move(body));
}

// `data` is an embedded file's: every reply shares it.
WebReply FileContent(std::string_view path, std::string_view data) {
  return Content(std::string(ContentTypeOf(path)), router::Body::Lasting(data));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

}  // namespace

std::string UrlEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // Two upper-case hex digits of the byte's high and low nibble; a CR (13) becomes %0D.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string_view ContentTypeOf(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder, as in "a.d/noext", so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // Only the last dot counts and the dot is kept, so "app.1.js" gives ".js" and "a.CSS" matches
  // ".css".
  const std::string ext = ToLowerAscii(path.substr(dot));
  for (const ExtensionType& t : kTypes) {
    if (t.extension == ext) return t.type;
  }
  return "application/octet-stream";
}

WebReply ServeStatic(const FileTree& tree, std::string_view url_path, std::string_view query,
                     std::string_view mount) {
  const std::string path = CleanRelative(url_path);
  const bool trailing_slash = url_path.ends_with('/');
  // Mount, slash and cleaned target are escaped as a whole; the query is appended afterwards
  // unescaped.
  auto redirect = [&](std::string_view to) { return MovedPermanently(WithQuery(UrlEscape(std::string(mount) + "/" + std::string(to)), query)); };

  // A request naming index.html goes to its folder, where the page is served.
  constexpr std::string_view kIndex = "index.html";
  // The raw path must end in "/index.html" and the cleaned one still end in it; "/index.html"
  // cleans to "index.html" and redirects to mount + "/".
  if (url_path.ends_with("/index.html") && path.ends_with(kIndex)) {
    return redirect(std::string_view(path).substr(0, path.size() - kIndex.size()));
  }

  if (tree.IsFolder(path)) {
    if (!trailing_slash && !path.empty()) return redirect(path + "/");
    std::string index = JoinPath(path, "index.html");
    if (auto page = tree.File(index)) return FileContent(index, *page);
    return Listing(tree, path);
  }
  if (auto file = tree.File(path)) {
    // A file asked for with a trailing slash goes to its slash-less path, as "/js/app.js/" to
    // "/js/app.js".
    if (trailing_slash) return redirect(path);
    return FileContent(path, *file);
  }
  return NotFoundText();
}

}  // namespace verolin::web
