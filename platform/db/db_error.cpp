/*
 * Puts a named component's name before the message, as in "TorvikTable1: No index for fields
 * 'street'", and throws it.
 */
#include "platform/db/db_error.h"

#include <string>

#include "platform/db/component.h"

namespace platform::db {

void DatabaseError(std::string_view message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty()) {
    throw EDatabaseError(component->Name() + ": " + std::string(message));
  }
  throw EDatabaseError(std::string(message));
}

}  // namespace platform::db
