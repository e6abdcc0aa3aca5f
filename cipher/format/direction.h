// Which way a conversion goes.
#pragma once

namespace cipher {

enum class Direction { encode, decode };

}  // namespace cipher
