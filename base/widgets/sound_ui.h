// WAV playback for PlaySoundFile through Qt Multimedia.
#pragma once

// Installs the player; call once after the QApplication exists.
void InstallSoundPlayer();
