// The instrument list and page-wide operations.
#pragma once

// Every instrument's update, once per tick.
void GadgetsTick();
// Writes every script's persistent variables.
void SaveGadgetNonVolatiles();
