// Locale-dependent formatting in one place. The page uses the web view's
// default locale; tests pin one with setLocale.

let locale: string | undefined;

/** The pinned locale, or undefined for the web view's default one. */
export function currentLocale(): string | undefined {
  return locale;
}

/** Pins the locale (tests); undefined returns to the default one. */
export function setLocale(next: string | undefined): void {
  locale = next;
  dateFormat = null;
}

/** A count with the locale's digit grouping. */
export function formatCount(n: number): string {
  return n.toLocaleString(locale);
}

let dateFormat: Intl.DateTimeFormat | null = null;

/** A date and time in the locale and time zone: numeric year, short month, day, hour, two-digit minute. */
export function formatDateTime(date: Date): string {
  dateFormat ??= new Intl.DateTimeFormat(locale, {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  });
  return dateFormat.format(date);
}
