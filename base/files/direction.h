// Which way a routine that both reads and writes a file goes.
#pragma once

enum class Direction { Load, Save };
