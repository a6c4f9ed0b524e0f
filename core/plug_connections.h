#pragma once
// The connection-list work every pin class shares. GUI thread only.

#include <vector>

class CLine2;
class IPlug;

namespace plug_connections {

// One of the connections has `other` at either end.
bool any_ends_at(const std::vector<CLine2*>& connections, IPlug* other);
// Deletes every connection, each first told to let go of `pin`.
void disconnect_all(IPlug* pin, std::vector<CLine2*>& connections);
// Keeps the connections of a pin read from an archive that were set up (they belong to a
// container) and end at the pin, once each.
void keep_linked(IPlug* pin, std::vector<CLine2*>& connections);

}  // namespace plug_connections
