// The drag state shared by instruments, pages and remote clicks.
#pragma once

void CancelDrag();
