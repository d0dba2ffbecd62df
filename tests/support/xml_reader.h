#pragma once
// A small XML reader for the tests of the SVG writers: enough to hold a writer to well-formed,
// quoted, single-rooted text whose root is <svg>, with the elements in document order.

#include <map>
#include <string>
#include <vector>

namespace keplo::test {

struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
};

struct Document {
  std::vector<Element> elements;  // in document order
  std::string error;              // empty when well-formed
};

// The document, or its `error` naming the first fault and its offset.
Document parse_svg(const std::string& xml);

// Whether `e` has `cls` among the words of its class attribute.
bool has_class(const Element& e, const std::string& cls);
// The elements of that class, in document order.
std::vector<Element> of_class(const Document& doc, const std::string& cls);

}  // namespace keplo::test
