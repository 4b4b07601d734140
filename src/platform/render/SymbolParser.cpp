/*
 * Turns an SVG file into a SymbolTemplate: a tree of parts holding pictures, texts and clip
 * frames. loadSymbolFile reads the bytes, parseSymbol has libxml2 build the tree, and one Parser
 * walks it. The walk has a fixed order: scanDocument gathers referenced ids and filter reach,
 * buildPrelude uses the ids to serialise shared definitions, and buildContent then cuts the tree
 * into parts, whose pictures need both. Drawing between parts is written out again as standalone
 * SVG documents, which librsvg measures. The first failure is kept in error_ and ends the walk.
 */
#include "platform/render/SymbolParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/render/SvgRaster.h"
#include "platform/render/SvgValues.h"
#include "platform/render/TextLayout.h"

namespace kf {
namespace {

// Namespaces are told apart by these URIs and not by prefix, since a file may bind them to
// prefixes of its own.
constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr const char* kXlinkNamespace = "http://www.w3.org/1999/xlink";
constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// Pictures are documents over this square around the origin: artwork must stay inside it.
constexpr int kCanvasHalf = 8192;

// Borrows libxml2's memory, so the view is good only while the document or string behind it lives.
// Null reads as empty.
std::string_view view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : "";
}

bool isSvgElement(const xmlNode* n) {
  // An element without a namespace counts as SVG too, so a file that leaves out the xmlns
  // declaration still loads.
  return n && n->type == XML_ELEMENT_NODE && (!n->ns || view(n->ns->href) == kSvgNamespace);
}

std::string_view elementName(const xmlNode* n) {
  return view(n->name);
}

// An attribute without namespace, or nothing.
std::optional<std::string> attribute(const xmlNode* n, const char* name) {
  // libxml2 hands back a copy that the caller must free. An attribute that is present but empty
  // gives an empty string, not nullopt, and callers such as isPart tell the two apart.
  xmlChar* value = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return s;
}

// A presentation property set on the element itself: its style declaration wins over the attribute.
std::optional<std::string> ownProperty(const xmlNode* n, const char* name) {
  // With style="fill:red" and fill="blue" the answer is red. A declaration with an empty value
  // counts as absent and falls through to the attribute.
  if (auto style = attribute(n, "style")) {
    const std::string_view v = styleProperty(*style, name);
    if (!v.empty()) return std::string(v);
  }
  return attribute(n, name);
}

// A property that inherits: the nearest element (itself or an ancestor) that sets it.
std::optional<std::string> inheritedProperty(const xmlNode* n, const char* name) {
  // The climb ends at the document node, which is not an element. Attributes and style
  // declarations are looked at; rules in <style> sheets are not.
  for (; n && n->type == XML_ELEMENT_NODE; n = n->parent)
    if (auto v = ownProperty(n, name); v && *v != "inherit") return v;
  return std::nullopt;
}

// Elements that are not collected as drawing where they stand. collectPrelude keeps those that
// other elements can refer to and drops the rest, such as title and script, before it asks here.
bool isResource(std::string_view name) {
  static constexpr std::string_view kResources[] = {
      "defs",     "style", "linearGradient", "radialGradient", "filter",
      "clipPath", "mask",  "pattern",        "marker",         "symbol",
      "title",    "desc",  "metadata",       "script",         "foreignObject"};
  return std::find(std::begin(kResources), std::end(kResources), name) != std::end(kResources);
}

// The elements that an id can turn into a part. Others, such as a tspan, stay plain content of
// what surrounds them even when they have an id.
bool isDrawable(std::string_view name) {
  static constexpr std::string_view kDrawables[] = {
      "g", "text", "rect", "circle", "ellipse", "line", "polyline", "polygon", "path", "use", "image", "a"};
  return std::find(std::begin(kDrawables), std::end(kDrawables), name) != std::end(kDrawables);
}

bool isTrue(const std::optional<std::string>& v) {
  return v && (*v == "1" || *v == "true" || *v == "yes");
}

// Properties that inherit into a part's pictures from the groups around it.
bool isInheritable(std::string_view name) {
  // Class is in the list so that style sheet rules still match the groups around a picture.
  // Effects on a group as a whole, such as filter, mask and clip-path, are not, so an outer group
  // does not pass them to a part's picture.
  static constexpr std::string_view kInheritable[] = {"fill",
                                                      "fill-opacity",
                                                      "fill-rule",
                                                      "stroke",
                                                      "stroke-width",
                                                      "stroke-linecap",
                                                      "stroke-linejoin",
                                                      "stroke-miterlimit",
                                                      "stroke-dasharray",
                                                      "stroke-dashoffset",
                                                      "stroke-opacity",
                                                      "font",
                                                      "font-family",
                                                      "font-size",
                                                      "font-weight",
                                                      "font-style",
                                                      "font-variant",
                                                      "font-stretch",
                                                      "text-anchor",
                                                      "letter-spacing",
                                                      "word-spacing",
                                                      "text-rendering",
                                                      "shape-rendering",
                                                      "color",
                                                      "color-interpolation",
                                                      "color-interpolation-filters",
                                                      "direction",
                                                      "writing-mode",
                                                      "paint-order",
                                                      "marker",
                                                      "marker-start",
                                                      "marker-mid",
                                                      "marker-end",
                                                      "clip-rule",
                                                      "image-rendering",
                                                      "class"};
  return std::find(std::begin(kInheritable), std::end(kInheritable), name) != std::end(kInheritable);
}

// What a part's placement and visibility already carry: left out of its pictures.
bool isPlacement(std::string_view name) {
  // Leaving these in the picture would apply them twice: an opacity of 0.5 would show as 0.25.
  return name == "transform" || name == "opacity" || name == "display" || name == "visibility";
}

void appendEscaped(std::string& out, std::string_view s, bool inAttribute) {
  for (char c : s) {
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
        // Attribute values are written between double quotes, so a quote inside one would end it
        // early. In text it can stand as it is.
        if (inAttribute) {
          out += "&quot;";
        } else {
          out += c;
        }
        break;
      case '\n':
      case '\r':
      case '\t':
        if (inAttribute) {
          // An XML parser turns a raw line break or tab in an attribute into a space. The
          // character reference, such as &#10;, survives the second parse by librsvg.
          out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        } else {
          out += c;
        }
        break;
      default:
        out += c;
    }
  }
}

// How much of an element's attributes go into a picture.
enum class Keep : uint8_t {
  All,          // a piece of drawing: everything but the editor's own attributes
  OwnGroup,     // the part's own element: not its id, transform, opacity or visibility
  Inheritable,  // a group around the part: only what its content inherits
  Unplaced,     // drawing whose transform has moved into its node's placement: all but the transform
};

// Applies the rules of `keep` to each declaration of a style attribute, as writeAttributes does to
// whole attributes. With Keep::OwnGroup, "fill:red;opacity:0.5" becomes "fill:red". Kept
// declarations stay in order, since a later one overrides an earlier one.
std::string filteredStyle(std::string_view style, Keep keep) {
  std::string out;
  size_t i = 0;
  while (i < style.size()) {
    size_t end = style.find(';', i);
    if (end == std::string_view::npos) end = style.size();
    std::string_view declaration = style.substr(i, end - i);
    i = end + 1;
    const size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = declaration.substr(0, colon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const bool wanted = keep == Keep::All || (keep == Keep::OwnGroup && !isPlacement(name)) ||
                        (keep == Keep::Inheritable && isInheritable(name)) ||
                        (keep == Keep::Unplaced && name != "transform");
    if (!wanted) continue;
    if (!out.empty()) out += ';';
    out += declaration;
  }
  return out;
}

void writeAttributes(const xmlNode* n, Keep keep, std::string& out) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    const std::string_view name = view(a->name);
    std::string qualified;
    if (a->ns) {
      const std::string_view ns = view(a->ns->href);
      if (ns == kXlinkNamespace && (keep == Keep::All || keep == Keep::Unplaced)) {
        // The prefix is written anew whatever the source file called it, because the root that
        // makePicture writes declares xlink under this name. The xml prefix below needs no
        // declaration.
        qualified = "xlink:" + std::string(name);
      } else if (ns == kXmlNamespace) {
        qualified = "xml:" + std::string(name);
      } else {
        continue;  // the editor's own (inkscape:, sodipodi:)
      }
    } else {
      // These attributes are instructions to this parser (clip, slice, width and so on) and mean
      // nothing to librsvg.
      if (name.substr(0, 5) == "data-") continue;
      // A style attribute passes whatever `keep` says, because its declarations are sorted one by
      // one further down.
      const bool wanted = keep == Keep::All || name == "style" ||
                          (keep == Keep::OwnGroup && name != "id" && !isPlacement(name)) ||
                          (keep == Keep::Inheritable && isInheritable(name)) ||
                          (keep == Keep::Unplaced && name != "transform");
      if (!wanted) continue;
      qualified = std::string(name);
    }
    // Returns a newly allocated string with character references resolved, or null for an empty
    // attribute. appendEscaped then puts back the escapes the value needs.
    xmlChar* raw = xmlNodeListGetString(n->doc, a->children, 1);
    std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
    xmlFree(raw);
    if (!a->ns && name == "style") {
      value = filteredStyle(value, keep);
      if (value.empty()) continue;
    }
    out += ' ';
    out += qualified;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
  }
}

// Writes an element and its content as text. `keep` governs the outermost element alone:
// everything inside is written with Keep::All, since its transforms and opacity are not carried by
// any part. Comments and elements of foreign namespaces drop out, and names lose their prefix
// because the new document has SVG as its default namespace.
void writeElement(const xmlNode* n, Keep keep, std::string& out) {
  out += '<';
  out += elementName(n);
  writeAttributes(n, keep, out);
  out += '>';
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      appendEscaped(out, view(c->content), false);
    } else if (isSvgElement(c) && elementName(c) != "script" && elementName(c) != "foreignObject") {
      writeElement(c, Keep::All, out);
    }
  }
  out += "</";
  out += elementName(n);
  out += '>';
}

// A piece of drawing inside a part, with the un-named groups between the part and it.
struct Piece {
  // Both fields point into the libxml2 tree. The wrappers run from the outermost group to the
  // innermost, the order in which flush opens them again.
  const xmlNode* element;
  std::vector<const xmlNode*> wrappers;
};

// A part's content as it is collected, in stacking order: runs of drawing and child parts.
struct Content {
  std::vector<PartTemplate>* parts;  // where child parts (and later runs of drawing) go
  PartTemplate* owner;               // takes the first run as its own picture; null for a clip frame
  bool ownerFirst = true;            // nothing has been stacked yet, so that run may be the owner's
  std::vector<Piece> run;            // the drawing collected since the last part
};

// Serves one file and one call of run: the swatches and text styles are moved out at the end and
// error_ is not cleared. The tree is borrowed, so it must outlive the Parser.
class Parser {
 public:
  Parser(std::string path, const xmlDoc* doc) : path_(std::move(path)), doc_(doc) {}

  ErrorOr<SymbolTemplate> run(const std::string& rootName) {
    const xmlNode* root = xmlDocGetRootElement(doc_);
    if (!root || !isSvgElement(root) || elementName(root) != "svg")
      return Error{path_ + ": the root element is not <svg>"};
    // Must come before buildPrelude, which asks referenced_ whether an element outside <defs> is
    // needed as a definition.
    scanDocument(root);
    if (error_) return *error_;
    buildPrelude(root);
    SymbolTemplate result;
    result.path = path_;
    result.root.name = rootName;
    // The <svg> element itself is the root part, or a clip when it has data-clip. Its name comes
    // from the caller and not from its id.
    buildContent(root, result.root, isTrue(attribute(root, "data-clip")));
    if (error_) return *error_;
    result.swatches = std::move(swatches_);
    result.textStyles = std::move(textStyles_);
    return result;
  }

 private:
  void fail(const xmlNode* n, const std::string& what) {
    if (error_) return;
    std::string where = path_;
    if (n) where += ": line " + std::to_string(xmlGetLineNo(n));
    if (n && n->type == XML_ELEMENT_NODE) {
      where += ": <" + std::string(elementName(n));
      if (auto id = attribute(n, "id")) where += " id=\"" + *id + "\"";
      where += ">";
    }
    error_ = Error{where + ": " + what};
  }

  // Refuses entity references; notes the ids that other elements refer to, and the filters' reach.
  void scanDocument(const xmlNode* n) {
    for (; n && !error_; n = n->next) {
      // The parse options do not ask for entities to be replaced, so a reference stays in the tree
      // as a node of its own and can be found here.
      if (n->type == XML_ENTITY_REF_NODE || n->type == XML_ENTITY_NODE) {
        fail(n->parent, "entity references are not allowed");
        return;
      }
      if (n->type != XML_ELEMENT_NODE) continue;
      for (const xmlAttr* a = n->properties; a; a = a->next) {
        xmlChar* raw = xmlNodeListGetString(n->doc, a->children, 1);
        const std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
        xmlFree(raw);
        // The name is compared without its namespace, so href and xlink:href both count. A bare
        // "#" names nothing.
        if (view(a->name) == "href" && value.size() > 1 && value[0] == '#')
          referenced_.insert(value.substr(1));
        for (size_t at = value.find("url(#"); at != std::string::npos; at = value.find("url(#", at + 1)) {
          const size_t end = value.find(')', at);
          // The five skipped characters are "url(#". In "fill:url(#grad)" the match is at 5 and
          // the bracket at 14, so four characters from 10 are taken: grad.
          if (end != std::string::npos) referenced_.insert(value.substr(at + 5, end - at - 5));
        }
      }
      noteFilterReach(n);
      scanDocument(n->children);
    }
  }

  void noteFilterReach(const xmlNode* n) {
    const std::string_view name = elementName(n);
    // Gives the largest absolute value in a list of numbers, so "2 -5" gives 5 and an absent
    // attribute gives 0. Reading stops at the first thing that is not a number.
    auto numbers = [&](const char* attr) {
      float biggest = 0;
      if (auto v = attribute(n, attr)) {
        size_t i = 0;
        while (i < v->size()) {
          char* end = nullptr;
          const float f = std::strtof(v->c_str() + i, &end);
          if (end == v->c_str() + i) break;
          biggest = std::max(biggest, std::abs(f));
          i = static_cast<size_t>(end - v->c_str());
          while (i < v->size() && (v->at(i) == ',' || v->at(i) == ' ')) ++i;
        }
      }
      return biggest;
    };
    // A Gaussian has faded to almost nothing three standard deviations out, so a deviation of 4
    // reaches 12. The maxima are taken over the whole file and not per filter, which can only make
    // a picture's margin wider. A drop shadow counts here and as an offset below.
    if (name == "feGaussianBlur" || name == "feDropShadow")
      blurReach_ = std::max(blurReach_, 3 * numbers("stdDeviation"));
    if (name == "feOffset" || name == "feDropShadow")
      offsetReach_ = std::max(offsetReach_, std::max(numbers("dx"), numbers("dy")));
    if (name == "feMorphology") offsetReach_ = std::max(offsetReach_, numbers("radius"));
  }

  // Definitions every picture of the file shares: <defs>, style sheets, resources kept outside
  // <defs>, and elements that others use by reference.
  // Each picture's document carries only the definitions it reaches (a window's file holds hundreds of
  // pictures and librsvg parses every document whole: pruning makes loading several times faster).
  void buildPrelude(const xmlNode* root) {
    // All definitions must be collected before any is indexed, because definitionById_ stores
    // positions in definitions_.
    collectPrelude(root->children, styles_, false);
    for (size_t i = 0; i < definitions_.size(); ++i) {
      Definition& d = definitions_[i];
      if (auto id = idOf(d.text)) {
        d.named = true;
        // With duplicate ids the first definition in document order keeps the name, as emplace
        // does not overwrite.
        definitionById_.emplace(*id, i);
      }
      // Found once here, because preludeFor runs for each picture and would otherwise search the
      // same text again.
      referencesIn(d.text, d.refs);
    }
  }

  void addDefinition(const xmlNode* n) {
    Definition d;
    writeElement(n, Keep::All, d.text);
    definitions_.push_back(std::move(d));
  }

  // The id of the outermost element of a serialised definition.
  static std::optional<std::string> idOf(std::string_view text) {
    const size_t close = text.find('>');
    // The search stays inside the opening tag, so a child's id is not taken for the element's own.
    // The first '>' does end that tag, because appendEscaped writes the character as &gt; in
    // values. The leading space keeps xml:id from matching.
    const size_t at = text.substr(0, close).find(" id=\"");
    if (at == std::string_view::npos) return std::nullopt;
    const size_t from = at + 5, to = text.find('"', from);
    if (to == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(from, to - from));
  }

  // Every id named by url(#…) or href="#…" in `text`.
  static void referencesIn(std::string_view text, std::vector<std::string>& out) {
    for (size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1)) {
      size_t before = at;
      // Steps back over quotes and spaces to see what introduces the '#'. For url('#a') the text
      // before it ends in "url(", so a is taken; for fill="#ff0000" it ends in "fill=", so the
      // colour is passed over.
      while (before > 0 && (text[before - 1] == '"' || text[before - 1] == '\'' || text[before - 1] == ' '))
        --before;
      const std::string_view head = text.substr(0, before);
      const bool isUrl = head.size() >= 4 && head.substr(head.size() - 4) == "url(";
      const bool isHref = head.size() >= 5 && head.substr(head.size() - 5) == "href=";
      if (!isUrl && !isHref) continue;
      size_t end = at + 1;
      while (end < text.size() && std::strchr(")\"' \t\n>", text[end]) == nullptr) ++end;
      if (end > at + 1) out.emplace_back(text.substr(at + 1, end - at - 1));
    }
  }

  // The style sheets and the definitions that `document` reaches, directly or through each other;
  // definitions without an id are kept, as nothing can tell who uses them.
  std::string preludeFor(std::string_view document) const {
    std::vector<char> taken(definitions_.size(), 0);
    std::vector<std::string> pending;
    referencesIn(styles_, pending);
    referencesIn(document, pending);
    // Follows references from definition to definition: a gradient named by the drawing brings in
    // the one it takes its stops from. The taken flags make each definition count once, so
    // references that form a circle come to an end.
    while (!pending.empty()) {
      const std::string id = std::move(pending.back());
      pending.pop_back();
      auto it = definitionById_.find(id);
      if (it == definitionById_.end() || taken[it->second]) continue;
      taken[it->second] = 1;
      const std::vector<std::string>& refs = definitions_[it->second].refs;
      pending.insert(pending.end(), refs.begin(), refs.end());
    }
    std::string defs;
    // Definitions are written in document order and not in the order they were reached, so a
    // picture's text does not depend on how the search went.
    for (size_t i = 0; i < definitions_.size(); ++i) {
      if (taken[i] || !definitions_[i].named) defs += definitions_[i].text;
    }
    std::string out = styles_;
    if (!defs.empty()) out.append("<defs>").append(defs).append("</defs>");
    return out;
  }

  void collectPrelude(const xmlNode* n, std::string& styles, bool insideResource) {
    for (; n; n = n->next) {
      if (!isSvgElement(n)) continue;
      const std::string_view name = elementName(n);
      if (name == "style") {
        // Style sheets are gathered from anywhere in the file and go into each picture whole,
        // since their rules are not matched against elements here.
        writeElement(n, Keep::All, styles);
        continue;
      }
      if (name == "script" || name == "foreignObject" || name == "title" || name == "desc" ||
          name == "metadata")
        continue;
      if (name == "defs") {
        for (const xmlNode* c = n->children; c; c = c->next)
          if (isSvgElement(c)) {
            if (elementName(c) == "style") {
              writeElement(c, Keep::All, styles);
            } else if (elementName(c) != "script" && elementName(c) != "foreignObject") {
              addDefinition(c);
            }
          }
        continue;
      }
      if (!insideResource && isResource(name)) {
        addDefinition(n);
        continue;
      }
      auto id = attribute(n, "id");
      // The element is still drawn in its own place; the copy lets a <use> in another picture find
      // it. The walk then goes on into its children, so a nested element with a referenced id
      // becomes a definition of its own.
      if (!insideResource && id && referenced_.count(*id)) addDefinition(n);
      collectPrelude(n->children, styles, insideResource);
    }
  }

  static bool isPart(const xmlNode* n) {
    if (!isSvgElement(n) || !isDrawable(elementName(n))) return false;
    auto id = attribute(n, "id");
    // A leading underscore opts out: an element called "_shine" can be referred to by id and yet
    // remains plain drawing of the part around it.
    return id && !id->empty() && (*id)[0] != '_';
  }

  // Looks below n and not at n itself. collectOne uses the answer to decide whether an un-named
  // group can stay whole as drawing or has to be opened.
  static bool containsPart(const xmlNode* n) {
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (!isSvgElement(c) || isResource(elementName(c))) continue;
      if (isPart(c) || containsPart(c)) return true;
    }
    return false;
  }

  Matrix transformOf(const xmlNode* n) {
    auto t = attribute(n, "transform");
    if (!t) return Matrix{};
    auto m = parseSvgTransform(*t);
    if (!m) {
      // A part cannot be placed without its transform, so this is an error, unlike in
      // drawnTransform. The identity returned lets callers go on without a check of their own.
      fail(n, m.error().message);
      return Matrix{};
    }
    return m.value();
  }

  void placeFromMatrix(PartTemplate& part, const Matrix& m) {
    const TransformParts p = decompose(m);
    part.x = p.x;
    part.y = p.y;
    part.scaleX = p.scaleX;
    part.scaleY = p.scaleY;
    part.rotation = p.rotation;
  }

  // Takes what the element itself sets and does not look at its ancestors. makePicture and
  // buildPart leave the same properties out of the part's picture, so each takes effect once.
  void readVisibility(const xmlNode* n, PartTemplate& part) {
    if (auto o = ownProperty(n, "opacity")) {
      char* end = nullptr;
      const float f = std::strtof(o->c_str(), &end);
      if (end == o->c_str() || !std::isfinite(f)) {
        fail(n, "bad opacity \"" + *o + "\"");
        return;
      }
      part.alpha = std::clamp(f, 0.0f, 1.0f);
    }
    auto display = ownProperty(n, "display");
    auto visibility = ownProperty(n, "visibility");
    part.visible = !(display && *display == "none") &&
                   !(visibility && (*visibility == "hidden" || *visibility == "collapse"));
  }

  // The content of a part's element (its drawing, child parts, or a clip's frames).
  void buildContent(const xmlNode* el, PartTemplate& part, bool isClip) {
    part.kind = isClip ? PartTemplate::Kind::Clip : PartTemplate::Kind::Node;
    if (!isClip) {
      Content content{&part.children, &part, true, {}};
      collect(el->children, {}, Matrix{}, content, el);
      // A run becomes a picture when a part interrupts it. The last run has nothing after it, so
      // it has to be flushed by hand.
      flush(el, content);
      return;
    }
    // Child groups are the frames, in order. Drawing before the first frame is the clip's own picture
    // (beneath the frames); other content becomes the clip's own children (above them).
    Content content{&part.children, &part, true, {}};
    for (const xmlNode* c = el->children; c && !error_; c = c->next) {
      if (!isSvgElement(c) || isResource(elementName(c))) continue;
      // In a clip each direct <g> is a frame, even one with an id, so this test comes before any
      // question about parts. For the children rect, g, g, circle the rect becomes the clip's
      // picture, the groups two frames and the circle a child.
      if (elementName(c) != "g") {
        collectOne(c, {}, Matrix{}, content, el);
        continue;
      }
      flush(el, content);
      // Set even when nothing was flushed: once a frame exists, later drawing must lie above the
      // frames and can no longer be the clip's own picture.
      content.ownerFirst = false;
      PartTemplate::Frame frame;
      frame.label = attribute(c, "data-label").value_or("");
      Content frameContent{&frame.parts, nullptr, true, {}};
      // The frame's group goes along as a wrapper for its drawing and as a matrix for its parts,
      // so both end up where the group puts them. Text and parts get their attributes relative to
      // the clip.
      collect(c->children, {c}, transformOf(c), frameContent, el);
      flush(el, frameContent);
      part.frames.push_back(std::move(frame));
    }
    flush(el, content);
  }

  void collect(const xmlNode* first, const std::vector<const xmlNode*>& wrappers, const Matrix& toPart,
               Content& content, const xmlNode* owner) {
    for (const xmlNode* c = first; c && !error_; c = c->next) collectOne(c, wrappers, toPart, content, owner);
  }

  // Sorts one node: a part or an uneven text ends the current run and is stacked by itself, a
  // group that holds either is opened, and anything else joins the run. toPart maps the space
  // around c to the owner's space and holds the transforms of the groups opened so far.
  void collectOne(const xmlNode* c, const std::vector<const xmlNode*>& wrappers, const Matrix& toPart,
                  Content& content, const xmlNode* owner) {
    if (!isSvgElement(c) || isResource(elementName(c))) return;
    if (isPart(c)) {
      // The drawing met so far lies beneath this part, so it must be stacked first. Path, part,
      // path gives the owner's picture, a child part and an un-named child above it.
      flush(owner, content);
      content.ownerFirst = false;
      PartTemplate child;
      buildPart(c, toPart, child);
      content.parts->push_back(std::move(child));
      return;
    }
    if (elementName(c) == "text" && !isEven(toPart * drawnTransform(c))) {
      hoistText(c, wrappers, toPart * drawnTransform(c), content, owner);
      return;
    }
    if ((elementName(c) == "g" || elementName(c) == "a") &&
        (containsPart(c) || containsUnevenText(c, toPart * drawnTransform(c)))) {
      // An un-named group around parts: its placement moves into theirs, its drawing keeps it.
      std::vector<const xmlNode*> inner = wrappers;
      inner.push_back(c);
      // transformOf and not drawnTransform: parts inside depend on this matrix, so an unreadable
      // transform must be reported here. The drawing gets the same transform from the wrapper's
      // own attributes.
      collect(c->children, inner, toPart * transformOf(c), content, owner);
      return;
    }
    // The wrappers are copied, because the caller's list goes away before flush writes the run.
    content.run.push_back({c, wrappers});
  }

  // Whether a transform scales both axes alike (turns allowed): librsvg lays text out right only then.
  static bool isEven(const Matrix& m) {
    // sx and sy are the lengths of the transformed axes, and the dot product shows whether they
    // are still at right angles. scale(2) and a turn or a mirror pass; scale(2 1) fails with
    // lengths 2 and 1. The tolerances grow with the scale to absorb float noise.
    const float sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    const bool skewed = std::abs(m.a * m.c + m.b * m.d) > 1e-4f * std::max(1.0f, sx * sy);
    return !skewed && std::abs(sx - sy) <= 1e-4f * std::max(sx, sy);
  }

  // The transform of plain drawing, which librsvg reads: identity when unreadable, as there.
  static Matrix drawnTransform(const xmlNode* n) {
    if (auto t = attribute(n, "transform"))
      if (auto m = parseSvgTransform(*t)) return m.value();
    return Matrix{};
  }

  static bool containsUnevenText(const xmlNode* n, const Matrix& toN) {
    for (const xmlNode* c = n->children; c; c = c->next) {
      // Parts are left out because buildPart deals with their content. Like collectOne, the search
      // goes down through g and a alone, so a group is opened just when the text inside can be
      // reached.
      if (!isSvgElement(c) || isResource(elementName(c)) || isPart(c)) continue;
      const Matrix toC = toN * drawnTransform(c);
      if (elementName(c) == "text" && !isEven(toC)) return true;
      if ((elementName(c) == "g" || elementName(c) == "a") && containsUnevenText(c, toC)) return true;
    }
    return false;
  }

  // librsvg (2.54) misplaces the glyph runs of a text drawn under a scale that differs between the
  // axes (a middle anchor lands off centre, a tspan after the first overlaps or drifts). Such a
  // text is drawn on its own, unscaled, as an un-named child whose placement carries the transform:
  // the renderer squeezes the finished raster instead. The stacking order stays as drawn.
  void hoistText(const xmlNode* text, const std::vector<const xmlNode*>& wrappers, const Matrix& toPart,
                 Content& content, const xmlNode* owner) {
    // Uneven text is stacked like a part, so the drawing beneath it has to be closed first.
    flush(owner, content);
    content.ownerFirst = false;
    std::string body;
    bool filtered = false;
    for (const xmlNode* w : wrappers) {
      body += "<g";
      // toPart already contains the transforms of these groups and of the text. They are left out
      // of the drawing so that they do not apply twice, while the groups' other attributes still
      // reach the text.
      writeAttributes(w, Keep::Unplaced, body);
      body += '>';
      if (ownProperty(w, "filter")) filtered = true;
    }
    writeElement(text, Keep::Unplaced, body);
    for (size_t i = 0; i < wrappers.size(); ++i) body += "</g>";
    PartTemplate piece;
    // For a text under scale(2 1) the picture is made at natural proportions and the child gets
    // scaleX 2 and scaleY 1.
    placeFromMatrix(piece, toPart);
    piece.picture = makePicture(owner, body, filtered, true, false);
    // Blank text covers no area and gives no picture, so no child is added for it.
    if (piece.picture) content.parts->push_back(std::move(piece));
  }

  void buildPart(const xmlNode* el, const Matrix& toParent, PartTemplate& part) {
    // Callers have checked isPart, so the id exists.
    part.name = *attribute(el, "id");
    // Must come before buildText, which multiplies the alpha set here by the fill-opacity.
    readVisibility(el, part);
    const std::string_view name = elementName(el);
    if (name == "text") {
      // A text works out its own placement, because its box has to be shifted by anchor and
      // baseline before the matrix is taken apart.
      buildText(el, toParent, part);
      return;
    }
    placeFromMatrix(part, toParent * transformOf(el));
    if (name == "g" || name == "a") {
      buildContent(el, part, isTrue(attribute(el, "data-clip")));
      return;
    }
    // A named shape: the shape is the part's picture.
    std::string body;
    writeElement(el, Keep::OwnGroup, body);
    // The element is itself the body, so wrapInOwner stays false; a wrapping group would give the
    // shape its own attributes a second time.
    part.picture = makePicture(el, body, false);
    // The swatch records the plain fill colour under the part's name. A gradient or "none" does
    // not parse as a colour and leaves no swatch, and of two parts with one name the first counts.
    if (auto fill = inheritedProperty(el, "fill"))
      if (auto rgb = parseSvgColor(*fill)) swatches_.emplace(part.name, *rgb);
  }

  // Turns the drawing collected so far into a picture: the owner's own, when nothing was stacked
  // before it, or else an un-named child that keeps the stacking order.
  void flush(const xmlNode* owner, Content& content) {
    // Leaves quietly after a failure, so half-collected drawing does not reach librsvg.
    if (content.run.empty() || error_) return;
    std::string body;
    bool filtered = false;
    for (const Piece& piece : content.run) {
      // Each piece is put back inside its own copy of its groups, so two shapes of one group are
      // written with that group twice. Keep::All leaves the groups' transforms in, since the piece
      // is drawn in the owner's space.
      for (const xmlNode* w : piece.wrappers) {
        body += "<g";
        writeAttributes(w, Keep::All, body);
        body += '>';
        if (ownProperty(w, "filter")) filtered = true;
      }
      writeElement(piece.element, Keep::All, body);
      for (size_t i = 0; i < piece.wrappers.size(); ++i) body += "</g>";
    }
    content.run.clear();
    std::shared_ptr<const Picture> picture = makePicture(owner, body, filtered, true);
    if (!picture) return;
    // A clip frame has no owner, so its drawing becomes an un-named part. Otherwise the first run
    // is stored on the owner itself, beneath its children.
    if (content.owner && content.ownerFirst && !content.owner->picture) {
      content.owner->picture = std::move(picture);
      content.ownerFirst = false;
      return;
    }
    content.ownerFirst = false;
    PartTemplate piece;
    piece.picture = std::move(picture);
    content.parts->push_back(std::move(piece));
  }

  // A standalone document for drawing that sits inside `owner` (whose groups up to the root lend it
  // their inherited properties). `wrapInOwner` also applies the owner's own attributes.
  // The owner's data-slice goes to the picture unless `keepsSlice` is false.
  std::shared_ptr<const Picture> makePicture(const xmlNode* owner, const std::string& body, bool filtered,
                                             bool wrapInOwner = false, bool keepsSlice = true) {
    // Collected from the nearest ancestor outwards and written in reverse, so that a nearer
    // group's property overrides a farther one.
    std::vector<const xmlNode*> ancestors;
    for (const xmlNode* a = owner->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent)
      ancestors.push_back(a);
    std::string doc;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
      doc += "<g";
      // The ancestors lend inherited properties and nothing else. Their transforms and opacity
      // belong to the placement of the parts above.
      writeAttributes(*it, Keep::Inheritable, doc);
      doc += '>';
    }
    const bool ownerIsRoot = owner->parent == nullptr || owner->parent->type != XML_ELEMENT_NODE;
    if (wrapInOwner) {
      doc += "<g";
      // The root's own attributes, such as its size and viewBox, have no place on a <g>, so it
      // passes on just what inherits.
      writeAttributes(owner, ownerIsRoot ? Keep::Inheritable : Keep::OwnGroup, doc);
      doc += '>';
      if (!ownerIsRoot && ownProperty(owner, "filter")) filtered = true;
    }
    if (!wrapInOwner && ownProperty(owner, "filter")) filtered = true;
    doc += body;
    if (wrapInOwner) doc += "</g>";
    for (size_t i = 0; i < ancestors.size(); ++i) doc += "</g>";
    const std::string side = std::to_string(2 * kCanvasHalf);
    // The square is 16384 units wide and starts at -8192, so drawing at negative coordinates fits
    // as well and one unit equals one pixel. preludeFor sees the drawing with its wrappers,
    // because these can refer to definitions too.
    doc = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
          side + "\" height=\"" + side + "\" viewBox=\"" + std::to_string(-kCanvasHalf) + " " +
          std::to_string(-kCanvasHalf) + " " + side + " " + side + "\">" + preludeFor(doc) + doc + "</svg>";

    auto measured = measureSvgDocument(doc);
    if (!measured) {
      fail(owner, "cannot draw: " + measured.error().message);
      return nullptr;
    }
    Rect bounds = measured.value();
    // Drawing without area is not an error: null without a failure tells the callers to leave the
    // picture out.
    if (bounds.empty()) return nullptr;
    // The text search catches filters on elements deep inside the body. A chance match on the word
    // only widens the bounds.
    if (filtered || body.find("filter") != std::string::npos) {
      // librsvg does not measure filter effects (blurs, shadows) well: make room for their reach.
      const float reach = blurReach_ + offsetReach_ + 2;
      // With a blur reach of 12 and an offset of 3 the margin is 12 + 3 + 2 = 17 on each side, so
      // an area of 100 by 50 grows to 134 by 84.
      bounds = {bounds.x - reach, bounds.y - reach, bounds.width + 2 * reach, bounds.height + 2 * reach};
    }
    float slice = 0;
    if (auto v = attribute(owner, "data-slice"); v && keepsSlice) {
      auto length = parseSvgLength(*v);
      if (!length || *length < 0) {
        fail(owner, "bad data-slice \"" + *v + "\"");
        return nullptr;
      }
      slice = *length;
    }
    return Picture::svg(std::move(doc), bounds, slice);
  }

  // Fills in a text field instead of a picture: style, content, box size and then placement, which
  // needs the other three. An early return leaves the part half filled, which does not matter
  // because run then returns the error.
  void buildText(const xmlNode* el, const Matrix& toParent, PartTemplate& part) {
    part.kind = PartTemplate::Kind::Text;
    TextStyle& style = part.style;
    if (auto family = inheritedProperty(el, "font-family")) {
      // Just the first family is used, without quotes or outer spaces: "'Open Sans', serif" gives
      // Open Sans. When none is left, the style keeps its default font.
      std::string first = family->substr(0, family->find(','));
      first.erase(std::remove(first.begin(), first.end(), '\''), first.end());
      first.erase(std::remove(first.begin(), first.end(), '"'), first.end());
      while (!first.empty() && first.front() == ' ') first.erase(first.begin());
      while (!first.empty() && first.back() == ' ') first.pop_back();
      if (!first.empty()) style.font = first;
    }
    style.size = 16;
    if (auto size = inheritedProperty(el, "font-size")) {
      auto length = parseSvgLength(*size);
      if (!length || *length <= 0) return fail(el, "bad font-size \"" + *size + "\"");
      style.size = *length;
    }
    if (auto weight = inheritedProperty(el, "font-weight")) {
      char* end = nullptr;
      const long number = std::strtol(weight->c_str(), &end, 10);
      // Named and numeric weights both count: "bold", "600" and "700" are bold, "500" and "normal"
      // are not.
      style.bold = *weight == "bold" || *weight == "bolder" || (end != weight->c_str() && number >= 600);
    }
    style.color = 0x000000;
    if (auto fill = inheritedProperty(el, "fill")) {
      auto rgb = parseSvgColor(*fill);
      // The style has room for one colour, so a gradient or "none" is an error here, whereas a
      // shape with such a fill merely gets no swatch.
      if (!rgb) return fail(el, "a text's fill must be a plain colour, not \"" + *fill + "\"");
      style.color = *rgb;
    }
    if (auto opacity = inheritedProperty(el, "fill-opacity")) {
      char* end = nullptr;
      const float f = std::strtof(opacity->c_str(), &end);
      // The colour has no alpha of its own, so the fill's opacity joins the part's: 0.5 for the
      // element and 0.5 for the fill give 0.25.
      if (end != opacity->c_str() && std::isfinite(f)) part.alpha *= std::clamp(f, 0.0f, 1.0f);
    }
    const std::string anchor = inheritedProperty(el, "text-anchor").value_or("start");
    style.align = anchor == "middle" ? TextAlign::Center
                  : anchor == "end"  ? TextAlign::Right
                                     : TextAlign::Left;

    bool anyText = false;
    float x = 0, y = 0;
    bool placed = false;
    readTextContent(el, part.text, anyText, x, y, placed);
    if (auto v = attribute(el, "x")) x = firstNumber(*v);
    if (auto v = attribute(el, "y")) y = firstNumber(*v);

    if (auto w = attribute(el, "data-width")) {
      auto width = parseSvgLength(*w);
      if (!width || *width < 0) return fail(el, "bad data-width \"" + *w + "\"");
      part.fieldWidth = *width;
    } else {
      // Rounded up so that the text fits its own field: 42.3 becomes 43. An empty text still gets
      // a width of 1.
      part.fieldWidth = std::max(1.0f, std::ceil(naturalWidth(style, part.text)));
    }
    if (auto h = attribute(el, "data-height")) {
      auto height = parseSvgLength(*h);
      if (!height || *height < 0) return fail(el, "bad data-height \"" + *h + "\"");
      part.fieldHeight = *height;
    }
    part.wrap = isTrue(attribute(el, "data-wrap"));
    part.middle = attribute(el, "data-valign").value_or("") == "middle";
    // In SVG x marks the middle or the end of an anchored text, but a field is placed by its left
    // edge. A centred text at x = 50 with a field 100 wide starts at 0.
    const float shift = style.align == TextAlign::Center  ? part.fieldWidth / 2
                        : style.align == TextAlign::Right ? part.fieldWidth
                                                          : 0;
    // SVG places a text by its first baseline; a text field by the top of its box.
    const Matrix m = toParent * transformOf(el) * Matrix::translation(x - shift, y - firstBaseline(style));
    // The shift to the box's corner is the innermost factor of m, so it is turned and scaled along
    // with the text. At y = 20 and a baseline of 15 the box starts at 5.
    placeFromMatrix(part, m);
    textStyles_.emplace(part.name, style);
  }

  static float firstNumber(const std::string& list) {
    char* end = nullptr;
    // In SVG x and y may list a position for each character; "10 20 30" gives 10, the start of the
    // text. What cannot be read gives 0.
    const float f = std::strtof(list.c_str(), &end);
    return end == list.c_str() || !std::isfinite(f) ? 0 : f;
  }

  // The characters of a text element; each tspan that starts a new line (Inkscape's lines, or one
  // with its own x or dy) starts a new line of the field.
  void readTextContent(const xmlNode* n, std::string& out, bool& any, float& x, float& y, bool& placed) {
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
        std::string_view s = view(c->content);
        for (char ch : s) {
          const bool space = ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r';
          if (space) {
            // A run of white space shrinks to one space, and none is written at the start or after
            // a line break. Indentation in the file thus stays out of the field.
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
          } else {
            out += ch;
            any = true;
          }
        }
      } else if (isSvgElement(c) && elementName(c) == "tspan") {
        // Needs text before it, so the first tspan does not open with an empty line. xmlHasProp
        // ignores namespaces, which lets it find the role attribute under the editor's prefix.
        // Tspans "Hello" and "World", each with an x, give "Hello", a line break and "World".
        const bool newLine = any && (attribute(c, "x") || attribute(c, "dy") ||
                                     xmlHasProp(c, reinterpret_cast<const xmlChar*>("role")) != nullptr);
        if (newLine) {
          while (!out.empty() && out.back() == ' ') out.pop_back();
          out += '\n';
        }
        // The first tspan met supplies the position. The flag is set before going deeper, so
        // tspans nested in it or following it leave x and y alone.
        if (!placed) {
          if (auto v = attribute(c, "x")) x = firstNumber(*v);
          if (auto v = attribute(c, "y")) y = firstNumber(*v);
          placed = true;
        }
        readTextContent(c, out, any, x, y, placed);
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  }

  std::string path_;
  const xmlDoc* doc_;
  std::optional<Error> error_;
  // Filled by scanDocument and read by collectPrelude.
  std::set<std::string, std::less<>> referenced_;
  struct Definition {
    std::string text;               // the element, serialised
    std::vector<std::string> refs;  // ids it names
    bool named = false;             // it has an id: a picture takes it only when it names it
  };
  // Kept in document order; definitionById_ refers to entries by index, so they must not be moved
  // or removed once buildPrelude has run.
  std::vector<Definition> definitions_;
  std::map<std::string, size_t, std::less<>> definitionById_;
  std::string styles_;
  // The farthest blur and offset of any filter in the file, which makePicture adds up for the
  // margin of a filtered picture.
  float blurReach_ = 0;
  float offsetReach_ = 0;
  std::map<std::string, uint32_t, std::less<>> swatches_;
  std::map<std::string, TextStyle, std::less<>> textStyles_;
};

// Deleters for libxml2's objects, so that each early return in parseSymbol frees them.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ContextFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

}  // namespace

ErrorOr<SymbolTemplate> parseSymbol(const std::string& path, std::string_view bytes,
                                    const std::string& rootName) {
  if (bytes.size() > kMaxSymbolFileBytes) return Error{path + ": the file is too large"};
  // Entities can expand to anything (and blow up memory): artwork has no use for them.
  if (bytes.find("<!ENTITY") != std::string_view::npos)
    return Error{path + ": entity declarations are not allowed"};
  std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
  if (!context) return Error{path + ": out of memory"};
  // NONET keeps libxml2 off the network, NOERROR and NOWARNING keep it from printing, since its
  // last error is read below, and NOCDATA turns CDATA sections into plain text nodes.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(
      context.get(), bytes.data(), static_cast<int>(bytes.size()), path.c_str(), nullptr, options));
  if (!doc) {
    const xmlError* e = xmlCtxtGetLastError(context.get());
    // libxml2 ends its messages with a line break, which is cut off so that the error stays on one
    // line.
    std::string message = e && e->message ? e->message : "not well-formed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return Error{path + (e ? ": line " + std::to_string(e->line) : "") + ": " + message};
  }
  Parser parser(path, doc.get());
  return parser.run(rootName);
}

ErrorOr<SymbolTemplate> loadSymbolFile(const std::string& path, const std::string& rootName) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Error{path + ": cannot read: " + std::strerror(errno)};
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes.append(buffer, n);
    // Checked after each block, so reading an oversized file stops at most one buffer past the
    // limit and does not fill memory first.
    if (bytes.size() > kMaxSymbolFileBytes) {
      std::fclose(f);
      return Error{path + ": the file is too large"};
    }
  }
  // fread returns 0 at the end of the file and on an error alike. ferror tells them apart and has
  // to be asked before the file is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Error{path + ": cannot read: " + std::strerror(errno)};
  return parseSymbol(path, bytes, rootName);
}

}  // namespace kf
