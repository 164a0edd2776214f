#pragma once

// Everything a caller of the serializer needs: value kinds, vector kinds, records, encoding, decoded
// values and the SerializationManager. JSON reading (simdjson) is in serialization/json_read.h.

#include "serialization/decoded_value.h"
#include "serialization/encode.h"
#include "serialization/errors.h"
#include "serialization/json_writer.h"
#include "serialization/ordered_map.h"
#include "serialization/record.h"
#include "serialization/serialization_manager.h"
#include "serialization/type_name.h"
#include "serialization/value_kinds.h"
#include "serialization/vectors.h"
