// Turns an ExprBlob back into its condition tree.
//
// The blob comes from outside the engine (a data set hands it over), so every
// word of it is checked before use: a damaged or hostile blob gives no tree,
// never a read outside the blob, a cycle or an unbounded tree.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "engine/data/data_format/field_descriptor.h"
#include "engine/expr/filter_node.h"

namespace torvik {

// The condition tree of the blob, or none when the blob is not a valid
// ExprBlob (the engine filter reports that as 10051). Field nodes carry the
// name and field number the blob gives; BindFilterFields completes them.
//
// Beyond the layout, a valid blob has: version 0; a total size within the
// bytes given; nodes of the five classes lying wholly inside the node area;
// every operand present and placed after the node that refers to it, and
// referred to only once; field names of at most 255 characters ending in a
// zero byte inside the literal area; compare nodes with a partial length of
// at most 255; constants of the types a filter writes, with their sizes
// (1 to 256 bytes for strings), inside the literal area.
std::unique_ptr<FilterNode> DecodeExprBlob(std::span<const uint8_t> blob);

// The table's descriptor of a field name; raises when the table has no such
// field.
using TFieldDescriptorLookup = std::function<TFieldDescriptor(std::string_view name)>;

// Gives every field node of the tree the number, type, data size and
// decimals of the table's field of that name.
void BindFilterFields(FilterNode& tree, const TFieldDescriptorLookup& descriptor_by_name);

}  // namespace torvik
