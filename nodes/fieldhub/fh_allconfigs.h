// Configuration transfers to and from every Fieldhub node at once.
#pragma once

// Logs "GetAllConfigsClick", then fetches the stored configuration of every
// logged-on Fieldhub node. Returns the number of nodes asked.
int GetAllFieldhubConfigs();
// Asks "Send stored Config\nto ALL Fieldhubs,\nare you sure?" (OK and
// Cancel); only on OK logs "SetAllConfigsClick" and sends every logged-on
// Fieldhub node its stored configuration. Returns the number of nodes sent
// to (0 after Cancel or a time-out).
int SetAllFieldhubConfigs();
