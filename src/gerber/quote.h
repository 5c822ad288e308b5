// A value quoted for a message, so that whatever bytes it holds the message
// stays one readable line.
#pragma once

#include <string>
#include <string_view>

namespace gerber {

// `text` in double quotes, as the option messages show a value: a backslash
// before '"' and '\\', \a \b \f \n \r \t \v, \xNN for other control bytes
// and for bytes that are not valid UTF-8, \uNNNN or \UNNNNNNNN for other
// characters that print nothing visible; printable UTF-8 is kept.
std::string Quote(std::string_view text);

// A name as messages show it: as it is when it holds no control byte, else
// quoted as Quote does, so that whatever bytes a file's name holds the line
// stays one readable line.
std::string ShownName(std::string_view name);

// `text` with its control bytes (C0, DEL and the UTF-8 forms of C1) and the
// bytes that are not valid UTF-8 escaped as Quote escapes them, the rest as
// it is: the last guard of every line the
// tool prints, whatever a message took from a file.
std::string EscapeControls(std::string_view text);

// `name` without its control bytes (C0, DEL and the UTF-8 forms of C1): a
// model's name derived from an input's name, so that the file it writes
// holds none.
std::string WithoutControlBytes(std::string_view name);

// `path` with WithoutControlBytes applied to its last component, its folders
// as they are (they exist): the path of a model derived from an input's.
std::string PathWithoutControlBytes(std::string_view path);

}  // namespace gerber
