// Saving a picture of one of the program's windows.
#pragma once
#include <string>

class QWidget;

// Grabs the whole window into a 24-bit picture and saves it as a JPEG at the
// path text (replacing any file there). False when the grab or the save fails.
bool CaptureFormToJpeg(QWidget* window, const std::string& path, bool progressive, int quality);
