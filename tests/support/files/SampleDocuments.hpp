#pragma once

#include <string>

namespace vx::test {

// The first bytes of real formats, enough for content sniffing to recognise them.
inline const std::string samplePNG{
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90wS\xde", 33};
inline const std::string samplePDF = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";
inline const std::string sampleText = "Plain words on one line.\n";

}  // namespace vx::test
