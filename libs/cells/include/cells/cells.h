#pragma once

// State cells: observable holders of application values. This header includes the whole library:
// errors.h, async_value.h (the value of an asynchronous cell), store.h (the live cells and their
// store) and providers.h (the kinds of cell).
//
// A provider object describes a cell (how its value is made); a Store holds the live cells, one per
// provider. Kinds:
//   StateProvider<T>    settable cell, seeded by a function
//   Provider<T>         derived cell, recomputed when a watched cell changes
//   FutureProvider<T>   asynchronous derived cell, holding AsyncValue<T> (loading, data or error)
//   NotifierProvider<N> notifier cell, whose value is owned by a Notifier object
// Code inside a compute function watches other cells through Ref::watch (recomputed when they
// change) or reads them once through Ref::read. Auto-dispose cells are dropped on the next turn of
// the event loop once nothing watches them, and start afresh when used again; the others live as
// long as the store.
//
// Semantics:
// - Reads hand out `const T&` into the cell: nothing is copied however many watchers read. The
//   reference stays valid until the cell's value next changes (or the cell is dropped); copy it to
//   keep it across a set, a co_await or a turn of the event loop.
// - A value that views edit in place (the loaded runtime settings) is held through a
//   std::shared_ptr<T> (for example FutureProvider<std::shared_ptr<RuntimeSettings>>): the cell and
//   every editor share one object. Editing it tells nobody; set or refresh the cell to publish.
// - A recomputed value equal to the previous one (where the type has ==) changes nothing: cells
//   downstream are neither recomputed nor notified.
// - A derived or notifier cell whose computation throws holds that error: reading it (Store::read,
//   Ref::watch, Ref::read) rethrows the original exception, and Store::errorOf exposes it without
//   throwing. Store::set never throws because of a computation downstream.
// - Listeners run after the change has propagated, once per change, outside any computation; they
//   may read and set cells. A set made by a listener is propagated after the current round of
//   notifications. Exceptions thrown by a listener are logged and swallowed. A read that still finds
//   its cell out of date after eight such rounds throws UnsettledError naming the cells involved.
// - A computation never sets a cell (it would replace a value that a caller up the stack may hold
//   by reference): Store::set inside one is an assertion failure in debug builds and throws
//   SetDuringComputationError otherwise.
// - A cell watching itself, directly or through others, holds a CycleError naming the cells.
// - An asynchronous cell that recomputes keeps its previous data while loading: isLoading() is
//   true, isRefreshing() tells that previous data exists, and valueOrNull()/previous() give it.

#include "cells/async_value.h"
#include "cells/errors.h"
#include "cells/providers.h"
#include "cells/store.h"
