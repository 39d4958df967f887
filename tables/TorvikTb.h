// TorvikTb: the table layer, one header for a program that reaches the
// engine's tables as data sets.
#pragma once

#include "tables/torvik_data_set.h"
#include "tables/torvik_db_data_set.h"
#include "tables/torvik_table.h"
