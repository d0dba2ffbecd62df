/*
 * Checks an SVG text in one forward pass, with a stack of open tag names, and collects each
 * element as its start tag ends. The first fault stops the pass and is returned in the document's
 * error. Nesting is checked but not kept: has_class and of_class work on the flat element list.
 */
#include "support/xml_reader.h"

#include <cctype>
#include <sstream>

namespace keplo::test {

namespace {

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_' ||
         c == '.';
}

// Character data and attribute values: no '<', and '&' only as one of the five entities.
bool clean_text(const std::string& text) {
  // `a &amp; b` passes, while a bare `&` or a numeric reference such as `&#176;` is refused.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') return false;
    if (text[i] != '&') continue;
    const std::string rest = text.substr(i);
    if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") && !rest.starts_with("&gt;") &&
        !rest.starts_with("&quot;") && !rest.starts_with("&apos;"))
      return false;
  }
  return true;
}

}  // namespace

Document parse_svg(const std::string& xml) {
  Document doc;
  std::vector<std::string> open;
  std::size_t i = 0;
  int roots = 0;
  // Captures by reference, so the offset is where the scan stands at the call. The returned
  // document keeps the elements read before the fault.
  auto fail = [&](const std::string& why) {
    doc.error = why + " at " + std::to_string(i);
    return doc;
  };
  if (xml.starts_with("<?xml")) i = xml.find("?>") + 2;
  while (i < xml.size()) {
    const std::size_t lt = xml.find('<', i);
    const std::string text = xml.substr(i, lt == std::string::npos ? std::string::npos : lt - i);
    if (!clean_text(text)) return fail("bad character data");
    if (open.empty() && text.find_first_not_of(" \n\t\r") != std::string::npos)
      return fail("text outside the root");
    if (lt == std::string::npos) break;
    i = lt + 1;
    // compare() takes no more than what is left of the text, so a `<` at the very end is a
    // mismatch and not a read past the end.
    if (xml.compare(i, 1, "/") == 0) {
      const std::size_t gt = xml.find('>', i);
      if (gt == std::string::npos) return fail("unclosed end tag");
      // The name is everything up to `>`, so `</g >` does not close `<g>`.
      const std::string name = xml.substr(i + 1, gt - i - 1);
      if (open.empty() || open.back() != name) return fail("end tag </" + name + "> out of order");
      open.pop_back();
      i = gt + 1;
      continue;
    }
    Element e;
    while (i < xml.size() && is_name_char(xml[i])) e.name += xml[i++];
    if (e.name.empty()) return fail("tag without a name");
    // Counts only tags met with nothing open: in `<svg/><svg/>` the second one fails.
    if (open.empty() && ++roots > 1) return fail("a second root");
    for (;;) {
      while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) ++i;
      if (xml.compare(i, 2, "/>") == 0) {
        i += 2;
        break;
      }
      if (xml.compare(i, 1, ">") == 0) {
        ++i;
        // Only a tag ending in `>` waits for an end tag; `/>` leaves the stack as it was.
        open.push_back(e.name);
        break;
      }
      std::string attribute;
      while (i < xml.size() && is_name_char(xml[i])) attribute += xml[i++];
      if (attribute.empty() || xml.compare(i, 2, "=\"") != 0)
        return fail("attribute not name=\"value\" in <" + e.name + ">");
      // `i` stands on the `=`. For `x="5"` that is 1, the closing quote is found at 4, and the
      // value has 4 - 1 - 2 = 1 character.
      const std::size_t end = xml.find('"', i + 2);
      if (end == std::string::npos) return fail("unclosed attribute value");
      const std::string value = xml.substr(i + 2, end - i - 2);
      if (!clean_text(value)) return fail("bad attribute value");
      // emplace leaves an existing entry alone and reports it, which exposes the repeat.
      if (!e.attributes.emplace(attribute, value).second) return fail("repeated attribute");
      i = end + 1;
    }
    doc.elements.push_back(e);
  }
  if (!open.empty()) return fail("<" + open.back() + "> never closed");
  // A parent is stored before its children, so the first element is the root.
  if (doc.elements.empty() || doc.elements.front().name != "svg") return fail("root is not <svg>");
  return doc;
}

bool has_class(const Element& e, const std::string& cls) {
  const auto it = e.attributes.find("class");
  if (it == e.attributes.end()) return false;
  // Compares whole words: `dim` is found in "dim bold" but not in "dim-line".
  std::istringstream tokens(it->second);
  for (std::string token; tokens >> token;)
    if (token == cls) return true;
  return false;
}

std::vector<Element> of_class(const Document& doc, const std::string& cls) {
  std::vector<Element> out;
  for (const Element& e : doc.elements)
    if (has_class(e, cls)) out.push_back(e);
  return out;
}

}  // namespace keplo::test
