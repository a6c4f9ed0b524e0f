/*
 * Searches, empties and filters the lines in a pin's connection list, which the caller passes in
 * by reference.
 */
#include "core/plug_connections.h"

#include <algorithm>

#include "core/line.h"

namespace plug_connections {

bool any_ends_at(const std::vector<CLine2*>& connections, IPlug* other) {
  return std::any_of(connections.begin(), connections.end(),
                     [other](CLine2* c) { return c->GetFrom() == other || c->GetTo() == other; });
}

void disconnect_all(IPlug* pin, std::vector<CLine2*>& connections) {
  // Front is read afresh each pass, and the line is erased before Delete, so the loop ends whether
  // or not other calls shorten the list.
  while (!connections.empty()) {
    CLine2* connection = connections.front();
    connection->DetachEnd(pin);
    std::erase(connections, connection);
    connection->Delete();
  }
}

void keep_linked(IPlug* pin, std::vector<CLine2*>& connections) {
  std::vector<CLine2*> kept;
  for (CLine2* c : connections) {
    const bool endsHere = c->GetFrom() == pin || c->GetTo() == pin;
    // The first occurrence wins: a, b, a becomes a, b.
    if (c->IsLinked() && endsHere && std::find(kept.begin(), kept.end(), c) == kept.end())
      kept.push_back(c);
  }
  connections = std::move(kept);
}

}  // namespace plug_connections
