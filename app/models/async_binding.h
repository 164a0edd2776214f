#pragma once

// Feeds an asynchronous cell into a model or view: `apply` gets the cell's current state now and
// after every change, for as long as `owner` lives.

#include "cells/cells.h"

#include <QObject>

#include <functional>

namespace quorvane::app {

template <class T>
void bindAsync(cells::Store& store, QObject* owner, const cells::FutureProvider<T>& provider,
               std::function<void(const cells::AsyncValue<T>&)> apply) {
    auto update = [&store, &provider, apply] {
        const auto& state = store.read(provider);
        apply(state);
    };
    store.watch(owner, provider, update);
    update();
}

} // namespace quorvane::app
