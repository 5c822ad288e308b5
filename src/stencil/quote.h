// A value quoted for a message, so that whatever bytes it holds the message
// stays one readable line.
#pragma once

#include <string>
#include <string_view>

namespace stencil {

// `text` in double quotes, as the option messages show a value: a backslash
// before '"' and '\\', \a \b \f \n \r \t \v, \xNN for other control bytes
// and for bytes that are not valid UTF-8, \uNNNN or \UNNNNNNNN for other
// characters that print nothing visible; printable UTF-8 is kept.
std::string Quote(std::string_view text);

}  // namespace stencil
