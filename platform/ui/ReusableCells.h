#pragma once
// The cells a table or collection view keeps for reuse, by reuse identifier: a cell that leaves
// the screen is kept (unless it has no identifier) and handed out again, prepared, by the next
// dequeue of its identifier, the last kept first.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

template <class Cell>
using ReusableCells = std::map<std::string, std::vector<std::shared_ptr<Cell>>>;

template <class Cell>
void keepForReuse(ReusableCells<Cell>& cells, const std::shared_ptr<Cell>& cell) {
    if (!cell->reuseIdentifier().empty()) cells[cell->reuseIdentifier()].push_back(cell);
}

// Nothing when no cell is kept under the identifier.
template <class Cell>
std::shared_ptr<Cell> takeReusable(ReusableCells<Cell>& cells, const std::string& identifier) {
    auto it = cells.find(identifier);
    if (it == cells.end() || it->second.empty()) return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

} // namespace ui
