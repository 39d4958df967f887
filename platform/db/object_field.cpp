/*
 * Limits the declared size of a structured field to 0 through 8192, reporting others through
 * DatabaseError.
 */
#include "platform/db/object_field.h"

#include "platform/db/db_error.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

void TObjectField::CheckSize(int size) const {
  if (size < 0 || size > 8192) DatabaseError(Format("Invalid field size %d", size), this);
}

}  // namespace platform::db
