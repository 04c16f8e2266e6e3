// Lines drawn on pages.
#pragma once

void InitLines();
