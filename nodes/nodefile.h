// The node sections of the QEL file: [Boxes], then per node "Box" + n and its
// sub-sections. The reader asks for sections in the order the writer wrote
// them, since Db searches forward from where it stands.
#pragma once

class Db;

void SaveNodes(Db& db);
// Every node of the table is replaced by those of the file. Values out of
// range are logged and replaced by their defaults.
void LoadNodes(Db& db);
