// Touch for a page without a keyboard: gestures on the picture and the key
// bar below it, all turned into key presses, so the program sees only keys
// as from a keyboard. On the picture a tap is Enter; a swipe up or down
// moves the text with the finger, as the arrow keys do (up: Down, down: Up),
// a key for every STEP_PX of the way, so that a long swipe gives several and
// the program's own inertia carries the text on; a swipe to the right is
// Esc. The key bar's keyboard button opens the phone's keyboard on a text
// field whose typing goes to the program (the quiz's answers, the access
// code).
'use strict';

window.QuillByteTouch = (function () {
  // CSS pixels a finger travels for one arrow key.
  const STEP_PX = 24;
  // Less than this (CSS px) in all, and the touch is a tap.
  const TAP_PX = 10;
  // A swipe to the right: this far across (CSS px), mostly sideways.
  const ESC_PX = 60;

  const BAR = [
    ['Esc', 'Escape', 'Escape'],
    ['↑', 'ArrowUp', 'ArrowUp'],
    ['↓', 'ArrowDown', 'ArrowDown'],
    ['PgUp', 'PageUp', 'PageUp'],
    ['PgDn', 'PageDown', 'PageDown'],
    ['Enter', 'Enter', 'Enter'],
  ];

  // The presses for a touch that went from (x0, y0) to (x1, y1), of which
  // `given` vertical steps were already pressed as it moved: { keys, given }.
  function presses(dx, dy, given, ended) {
    const keys = [];
    const vertical = Math.abs(dy) >= Math.abs(dx);
    if (vertical) {
      const steps = Math.trunc(dy / STEP_PX);
      for (; given < steps; ++given) keys.push('ArrowUp');
      for (; given > steps; --given) keys.push('ArrowDown');
    }
    if (ended && given === 0) {
      if (Math.hypot(dx, dy) < TAP_PX) keys.push('Enter');
      else if (dx >= ESC_PX && Math.abs(dy) * 2 < dx) keys.push('Escape');
    }
    return { keys, given };
  }

  // A button of the bar leaves the focus where it is (the text field the
  // phone's keyboard types into stays open).
  function keepFocus(button) {
    button.addEventListener('pointerdown', (e) => e.preventDefault());
    button.addEventListener('mousedown', (e) => e.preventDefault());
  }

  function attach(page, stage, bar) {
    let touch = null; // the finger followed: id, start, steps given

    stage.addEventListener('touchstart', (e) => {
      e.preventDefault();
      page.startSound();
      if (touch !== null) return;
      const t = e.changedTouches[0];
      touch = { id: t.identifier, x: t.clientX, y: t.clientY, given: 0 };
    }, { passive: false });

    const follow = (e, ended) => {
      e.preventDefault();
      if (touch === null) return;
      const t = [...e.changedTouches].find((c) => c.identifier === touch.id);
      if (!t) return;
      const r = presses(t.clientX - touch.x, t.clientY - touch.y, touch.given, ended);
      touch.given = r.given;
      for (const key of r.keys) page.press(key, key);
      if (ended) {
        touch = null;
        // The end of a touch is what lets a page start its sound.
        page.startSound();
      }
    };
    stage.addEventListener('touchmove', (e) => follow(e, false), { passive: false });
    stage.addEventListener('touchend', (e) => follow(e, true), { passive: false });
    stage.addEventListener('touchcancel', () => (touch = null));

    for (const [label, key, code] of BAR) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.dataset.key = key;
      keepFocus(button);
      button.addEventListener('click', () => {
        page.startSound();
        page.press(key, code);
      });
      bar.append(button);
    }

    // The phone's keyboard: a text field that is kept empty, each thing typed
    // into it going to the program as key presses.
    const field = document.createElement('input');
    Object.assign(field, { type: 'text', id: 'typing', autocomplete: 'off', autocapitalize: 'off', spellcheck: false });
    field.setAttribute('autocorrect', 'off');
    field.setAttribute('aria-label', 'Type to the program');
    field.addEventListener('beforeinput', (e) => {
      e.preventDefault();
      if (e.inputType === 'deleteContentBackward') page.press('Backspace', 'Backspace');
      else if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') page.press('Enter', 'Enter');
      else if (e.data) page.type(e.data);
      else if (e.dataTransfer) page.type(e.dataTransfer.getData('text/plain'));
    });
    // A keyboard that composes (no beforeinput to cancel) leaves its text.
    field.addEventListener('input', () => {
      if (field.value) page.type(field.value);
      field.value = '';
    });
    page.typingField = field;
    const keyboard = document.createElement('button');
    keyboard.type = 'button';
    keyboard.id = 'keyboard';
    keyboard.textContent = '⌨';
    keyboard.title = 'Type (opens the keyboard)';
    keyboard.setAttribute('aria-label', 'Type (opens the keyboard)');
    keepFocus(keyboard);
    keyboard.addEventListener('click', () => {
      if (document.activeElement === field) field.blur();
      else field.focus();
    });
    bar.append(keyboard, field);

    // The key bar shows on a touch screen, or once the screen is touched.
    const show = () => bar.classList.add('shown');
    if (matchMedia('(any-pointer: coarse)').matches) show();
    window.addEventListener('touchstart', show, { passive: true, once: true });
  }

  return { attach, presses };
})();
