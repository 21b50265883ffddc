#pragma once

#include <string>

// A QR code of a text as a grey-scale PNG picture (made with libqrencode).
namespace QrPicture
{

// Empty when the text cannot be encoded.
std::string png(const std::string &text, int moduleSize = 4, int quietZone = 4);

} // namespace QrPicture
