#pragma once

#include <map>
#include <string>
#include <string_view>

namespace Vorn {

// application/x-www-form-urlencoded, as the CAS REST protocol carries its fields.
std::string EncodeFormField(std::string_view text);
// Fields of a form body or of a URL's query; a field that is not well encoded is left out.
std::map<std::string, std::string> DecodeForm(std::string_view form);

}  // namespace Vorn
