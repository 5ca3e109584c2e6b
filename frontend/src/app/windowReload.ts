/** Loads the whole page again: after a fault in the frame, or once a restarted backend answers. */
export const windowReload = {
  now(): void {
    window.location.reload();
  },
};
