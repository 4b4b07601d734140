#pragma once
// Reading an artwork symbol file (SVG) into a SymbolTemplate. The conventions are in docs/artwork.md.
//
//   parseSymbol      from the file's bytes; `path` names the file in error messages
//   loadSymbolFile   reads the file, then parseSymbol
//
// The XML is read with libxml2 without network access, DTD loading or entity expansion (a document
// that declares entities is refused), and the pictures are rendered by librsvg from data without a
// base address, so a symbol file can reach neither the network nor other files.
#include <string>
#include <string_view>

#include "platform/ErrorOr.h"
#include "platform/render/SymbolTemplate.h"

namespace kf {

constexpr size_t kMaxSymbolFileBytes = size_t{8} << 20;

ErrorOr<SymbolTemplate> parseSymbol(const std::string& path, std::string_view bytes,
                                    const std::string& rootName);
ErrorOr<SymbolTemplate> loadSymbolFile(const std::string& path, const std::string& rootName);

}  // namespace kf
