/*
 * Keeps the ownership tree and the notifications that let components drop pointers to one another.
 * Construction enters a component in its owner's list; destruction marks the subtree, tells the
 * free-notification partners, deletes the owned components and finally leaves the owner, which
 * tells the siblings. Free-notification links are held on both sides, so either partner may go
 * first.
 */
#include "platform/db/component.h"

#include <algorithm>

#include "platform/db/db_messages.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

namespace {

void Erase(std::vector<TComponent*>& list, TComponent* component) {
  list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell everyone who asked, then let go of their entries in our list.
  const std::vector<TComponent*> notifies = free_notifies_;
  // The list is copied and emptied first because a Notification handler may change it while the
  // loop runs.
  free_notifies_.clear();
  for (TComponent* other : notifies) {
    // Drops the partner's link back, so its own destructor will not reach for this component.
    Erase(other->free_notifies_, this);
    other->Notification(this, opRemove);
  }
  while (!components_.empty()) {
    // Deleting from the back destroys the newest component first. Each one erases its own entry,
    // which is what ends the loop.
    delete components_.back();  // leaves components_ through RemoveComponent
  }
  // A partner that is also a sibling is told a second time here, so handling opRemove must be
  // repeatable.
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(std::string_view name) {
  if (name == name_) return;
  // Empty names are exempt, so any number of siblings may stay unnamed.
  if (owner_ != nullptr && !name.empty()) {
    TComponent* other = owner_->FindComponent(name);
    if (other != nullptr && other != this) {
      throw EComponentError(Format(SDuplicateComponentName, std::string(name).c_str()));
    }
  }
  name_ = std::string(name);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) {
    throw EListError(Format("List index out of bounds (%d)", index));
  }
  return components_[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : components_) {
    if (AnsiCompareText(component->Name(), name) == 0) return component;
  }
  return nullptr;
}

void TComponent::BeginLoading() {
  state_ |= csLoading;
  for (TComponent* component : components_) component->BeginLoading();
}

void TComponent::EndLoading() {
  // Works on a copy, since Loaded() may add or remove components.
  const std::vector<TComponent*> owned = components_;
  for (TComponent* component : owned) component->EndLoading();
  // Skips components that were never marked, such as one inserted after BeginLoading(). If an
  // owned component's Loaded() throws, this one is not reached and stays marked as loading.
  if (IsLoading()) Loaded();
}

void TComponent::SetWriting(bool writing) {
  if (writing) {
    state_ |= csWriting;
  } else {
    state_ &= ~csWriting;
  }
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end()) {
    free_notifies_.push_back(component);
    // The mutual entry means that each of the two is told when the other is destroyed.
    component->free_notifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  Erase(free_notifies_, component);
  Erase(component->free_notifies_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::Loaded() { state_ &= ~csLoading; }

void TComponent::Destroying() {
  // A descendant's destructor may have called this already; the base destructor then finds the
  // mark and stops.
  if (IsDestroying()) return;
  state_ |= csDestroying;
  for (TComponent* component : components_) component->Destroying();
}

void TComponent::InsertComponent(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  // This runs inside the new component's base constructor, so handlers see neither its name nor
  // its derived type. They must not change this list, which is walked without a copy.
  for (TComponent* sibling : components_) {
    if (sibling != component) sibling->Notification(component, opInsert);
  }
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  Erase(components_, component);
  // List and owner are cleared before anyone is told, so handlers find the component already
  // detached.
  component->owner_ = nullptr;
  NotifyRemoval(component);
}

void TComponent::NotifyRemoval(TComponent* component) {
  const std::vector<TComponent*> siblings = components_;
  for (TComponent* sibling : siblings) sibling->Notification(component, opRemove);
  Notification(component, opRemove);
}

}  // namespace platform::db
