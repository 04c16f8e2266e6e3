// Inside the SMS unit: the worker hooks, called by the queue.
#pragma once

// Starts the installed worker unless it runs; nothing without one.
void StartSmsWorker();
