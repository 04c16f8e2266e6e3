// Raw data and comms monitor windows.
#pragma once

void ResetViewDataList();
