// EDatabaseError and the one routine that raises it.
#pragma once

#include <string_view>

#include "platform/rtl/exceptions.h"

namespace platform::db {

class TComponent;

// Misuse of the data-set framework's components: wrong state, missing
// names, values a field cannot take.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EDatabaseError with the message; when a named component is given
// the text is "<component name>: <message>".
[[noreturn]] void DatabaseError(std::string_view message, const TComponent* component = nullptr);

}  // namespace platform::db
