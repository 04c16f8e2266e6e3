// The Fieldhub reply parser: the first byte picks the command in flight (or
// none), the rest is the reply as it came from the node.
#include "fuzz_support.h"

#include "events/fh_codec.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHome();
  static const bool once = (InstallFieldhubEventCodec(), true);
  (void)once;
  if (size < 1) return 0;
  DeleteAllNodes();
  COMMS* node = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  if (!node || !node->fhNode) return 0;
  FH_Node& fh = *node->fhNode;
  const int command = data[0] % 21;
  if (command > 0) fh.QueueCommand(static_cast<uint16_t>(command), data[0] / 21);
  if (data[0] & 0x80) fh.SetLoggedOn();
  const std::string reply = FuzzBytes(data + 1, size - 1);
  fh.ParseReply(reply);
  // A second reply on the state the first one left.
  fh.ParseReply(reply);
  DeleteAllNodes();
  return 0;
}
