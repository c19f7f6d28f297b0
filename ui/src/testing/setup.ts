// Vitest set-up: the DOM matchers of jest-dom (toHaveTextContent, toBeDisabled, ...).
import '@testing-library/jest-dom/vitest';
