// The SMS modem worker: one thread that sends the queued SMS requests through
// a GSM modem on a shared serial port, with AT commands in text mode.
#pragma once

// Hands the worker's start and stop to the SMS queue (start-up).
void InstallSmsSender();
// Starts the worker unless it runs; a worker that ended by itself is joined
// first. Nothing once the program is shutting down.
void StartSmsSender();
// Sets the stop flag, which every wait of the worker watches, and joins the
// worker; its port is released before this returns.
void StopSmsSender();
bool SmsSenderRunning();

// Tests: every time-out and pause of the worker times this factor (1 by
// default; 0.1 makes a 1000 ms time-out 100 ms).
void SetSmsTimeScale(double factor);
