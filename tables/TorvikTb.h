// TorvikTb: the table layer, one header for a program that reaches the
// engine's tables as data sets.
#pragma once

#include "tables/password_handler.h"
#include "tables/torvik_blob_stream.h"
#include "tables/torvik_data_set.h"
#include "tables/torvik_database.h"
#include "tables/torvik_db_data_set.h"
#include "tables/torvik_locate.h"
#include "tables/torvik_session.h"
#include "tables/torvik_session_list.h"
#include "tables/torvik_side_cursor.h"
#include "tables/torvik_table.h"
