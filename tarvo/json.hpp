// JSON text that the report and the page's engine write.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// A JSON string: quotes, backslashes and control characters escaped, and
// every byte that is not part of valid UTF-8 as the code point of its value.
std::string json_string(std::string_view s);

}  // namespace tarvo
