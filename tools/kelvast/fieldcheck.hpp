// The checks of one numeric field against its spec. Each reads the field
// from the source, gives back the byte that ends it, and on a mismatch
// reports the error and ends the program.
#pragma once

#include "fieldspec.hpp"
#include "source.hpp"

void check_integer_field(source* s, const field_spec* spec);  // kinds 4 to 8
void check_decimal_field(source* s, const field_spec* spec);  // kinds 0 to 2
