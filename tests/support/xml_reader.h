#pragma once
// A small XML reader: enough to hold a writer to well-formed, quoted, single-rooted text with
// nothing but the five entities escaped. Elements are kept flat, in document order.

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

// Reads `xml`; a document that is not well-formed has `error` set ("... at OFFSET").
Document parse_xml(const std::string& xml);

// Whether `cls` is one of the element's classes.
bool has_class(const Element& e, const std::string& cls);
// The elements of class `cls`, in document order.
std::vector<Element> of_class(const Document& doc, const std::string& cls);

}  // namespace keplo::test
